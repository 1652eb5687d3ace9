// interrupts.cpp - the interrupt and the error record that hold Variants:
// RuntimeThrow (kind 2) and Error, one entry of a stack's error list.
#include <qzbase.h>

#include "values/errors.h"

namespace qzbase {

// Empty throw: no target frame, catch symbol 0 and position 0; the value stays
// default-constructed.
RuntimeThrow::RuntimeThrow()
    : RuntimeInterrupt(INTERRUPT_THROW), target_frame(nullptr), catch_symbol(0), target_position(0) {
  QZ_TRACE;
}

// Carries the thrown value along with the frame, catch symbol and position that say where it is to
// be caught.
RuntimeThrow::RuntimeThrow(const Variant& value, VmFrame* target_frame, symbol_id_type catch_symbol,
                           size_t target_position)
    : RuntimeInterrupt(INTERRUPT_THROW),
      value(value),
      target_frame(target_frame),
      catch_symbol(catch_symbol),
      target_position(target_position) {
  QZ_TRACE;
}

// The base is built anew with INTERRUPT_THROW instead of copied from other, so every copy keeps
// the throw kind.
RuntimeThrow::RuntimeThrow(const RuntimeThrow& other)
    : RuntimeInterrupt(INTERRUPT_THROW),
      value(other.value),
      target_frame(other.target_frame),
      catch_symbol(other.catch_symbol),
      target_position(other.target_position) {
  QZ_TRACE;
}

// Copies only the four throw fields; the RuntimeInterrupt part of this object stays as it was.
RuntimeThrow& RuntimeThrow::operator=(const RuntimeThrow& other) {
  QZ_TRACE;
  value = other.value;
  target_frame = other.target_frame;
  catch_symbol = other.catch_symbol;
  target_position = other.target_position;
  return *this;
}

// The held value is let go with no stack passed to its release.
RuntimeThrow::~RuntimeThrow() {
  QZ_TRACE;
  value.release(nullptr);
}

// Sets only the first three slots: the code as an integer and both texts as strings; value4 to
// value7 keep their default state.
Error::Error(int code, const String& message_text, const String& detail_text) {
  QZ_TRACE;
  number.set_integer(code);
  message.set_string(message_text);
  detail.set_string(detail_text);
}

Error::Error(const Error& other)
    : number(other.number),
      message(other.message),
      detail(other.detail),
      value4(other.value4),
      value5(other.value5),
      value6(other.value6),
      value7(other.value7) {
  QZ_TRACE;
}

Error& Error::operator=(const Error& other) {
  QZ_TRACE;
  if (this != &other) {
    number = other.number;
    message = other.message;
    detail = other.detail;
    value4 = other.value4;
    value5 = other.value5;
    value6 = other.value6;
    value7 = other.value7;
  }
  return *this;
}

// Each of the seven slots is released in turn, every one without a stack.
Error::~Error() {
  QZ_TRACE;
  number.release(nullptr);
  message.release(nullptr);
  detail.release(nullptr);
  value4.release(nullptr);
  value5.release(nullptr);
  value6.release(nullptr);
  value7.release(nullptr);
}

}  // namespace qzbase
