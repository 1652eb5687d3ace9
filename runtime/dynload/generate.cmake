# ODBC, libcrypto and ICU's two libraries are opened when first used
# (loaded_library.h), not linked: the build still requires them, and the sources learn the name the
# loader knows each one by.
find_library(ODBC_LIB odbc REQUIRED)
function(qz_library_soname library out)
  get_filename_component(real ${library} REALPATH)
  get_filename_component(name ${real} NAME)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${real} OUTPUT_VARIABLE dump ERROR_QUIET)
  if(dump MATCHES "SONAME +([^ \t\r\n]+)")
    set(name ${CMAKE_MATCH_1})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()
qz_library_soname(${ODBC_LIB} QZ_ODBC_SONAME)
qz_library_soname(${OPENSSL_CRYPTO_LIBRARY} QZ_CRYPTO_SONAME)
qz_library_soname(${ICU_UC_LIBRARY} QZ_ICU_UC_SONAME)
qz_library_soname(${ICU_I18N_LIBRARY} QZ_ICU_I18N_SONAME)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/dynload/odbc.cpp PROPERTIES
  COMPILE_DEFINITIONS "QZ_ODBC_LIBRARY=\"${QZ_ODBC_SONAME}\"")
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/dynload/crypto.cpp PROPERTIES
  COMPILE_DEFINITIONS "QZ_CRYPTO_LIBRARY=\"${QZ_CRYPTO_SONAME}\"")
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/dynload/icu_common.cpp PROPERTIES
  COMPILE_DEFINITIONS "QZ_ICU_UC_LIBRARY=\"${QZ_ICU_UC_SONAME}\"")
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/dynload/icu_i18n.cpp PROPERTIES
  COMPILE_DEFINITIONS "QZ_ICU_I18N_LIBRARY=\"${QZ_ICU_I18N_SONAME}\"")

# ICU's simple case mappings of the Basic Multilingual Plane, so that a case mapping opens no ICU.
add_executable(qz_gen_simple_case ${CMAKE_CURRENT_LIST_DIR}/gen/gen_simple_case.cpp)
target_link_libraries(qz_gen_simple_case PRIVATE ICU::uc)
# The generator runs on the build machine: keep sanitizers out of it.
target_compile_options(qz_gen_simple_case PRIVATE -fno-sanitize=all)
target_link_options(qz_gen_simple_case PRIVATE -fno-sanitize=all)
file(MAKE_DIRECTORY ${QZ_GENERATED_DIR}/dynload)
set(QZ_SIMPLE_CASE_CPP ${QZ_GENERATED_DIR}/dynload/simple_case.cpp)
add_custom_command(
  OUTPUT ${QZ_SIMPLE_CASE_CPP}
  COMMAND qz_gen_simple_case ${QZ_SIMPLE_CASE_CPP}
  DEPENDS qz_gen_simple_case ${CMAKE_CURRENT_LIST_DIR}/gen/gen_simple_case.cpp
  COMMENT "Generating ICU's simple case mappings"
  VERBATIM)
list(APPEND QZ_GENERATED_SOURCES ${QZ_SIMPLE_CASE_CPP})
