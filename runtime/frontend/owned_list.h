// owned_list.h - the owning list of the syntax tree.
//
// An owned_list<T> holds heap objects in order and deletes them with itself (through T's virtual
// destructor where T has one); an entry may be null. Readers see the entries as plain pointers,
// contiguous: items() is a std::span<T* const>, which the compiler passes on. The list moves but
// does not copy; an item goes in as a std::unique_ptr, so it is owned from the moment it is added.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace qzbase {

template <class T>
class owned_list {
 public:
  using const_iterator = typename std::vector<T*>::const_iterator;

  owned_list() = default;
  owned_list(owned_list&& other) noexcept : items_(std::move(other.items_)) { other.items_.clear(); }
  owned_list& operator=(owned_list&& other) noexcept {
    if (this != &other) {
      destroy();
      items_ = std::move(other.items_);
      other.items_.clear();
    }
    return *this;
  }
  owned_list(const owned_list&) = delete;
  owned_list& operator=(const owned_list&) = delete;
  ~owned_list() { destroy(); }

  // Appends an item (null allowed). The room is made before the item is taken, so an allocation
  // failure leaves the item with its unique_ptr.
  void push_back(std::unique_ptr<T> item) {
    if (items_.size() == items_.capacity()) items_.reserve(items_.empty() ? 4 : 2 * items_.size());
    items_.push_back(item.release());
  }
  // Takes the item out of entry i, leaving null there; the caller owns it.
  std::unique_ptr<T> release(size_t i) noexcept { return std::unique_ptr<T>(std::exchange(items_[i], nullptr)); }
  // Puts the item into entry i; the item that was there is deleted.
  void reset(size_t i, std::unique_ptr<T> item) noexcept { delete std::exchange(items_[i], item.release()); }

  std::span<T* const> items() const noexcept { return {items_.data(), items_.size()}; }
  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  T* operator[](size_t i) const noexcept { return items_[i]; }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }

 private:
  void destroy() noexcept {
    for (T* item : items_) delete item;
    items_.clear();
  }

  std::vector<T*> items_;
};

}  // namespace qzbase
