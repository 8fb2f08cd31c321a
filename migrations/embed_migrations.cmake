# Script mode: writes OUTPUT, a C++ source holding the bytes of every migration in
# MIGRATIONS_DIR in version order. A file is named NNNN_description.sql; underscores in
# the description stand for spaces.
file(GLOB files "${MIGRATIONS_DIR}/*.sql")
list(SORT files)

set(arrays "")
set(entries "")
foreach(file ${files})
  get_filename_component(name "${file}" NAME_WE)
  if(NOT name MATCHES "^([0-9]+)_(.+)$")
    message(FATAL_ERROR "migration file name must be NNNN_description.sql: ${file}")
  endif()
  set(number "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^0+" "" version "${number}")
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kSql${version}[] = {${bytes}};\n")
  string(APPEND entries
    "    {${version}, \"${description}\", std::string_view(kSql${version}, sizeof(kSql${version}))},\n")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from the files in migrations/; do not edit.
#include \"storage/migrations/embedded_migrations.h\"

namespace korvelt {

namespace {

${arrays}
constexpr Migration kMigrations[] = {
${entries}};

}  // namespace

std::span<const Migration> embedded_migrations() { return kMigrations; }

}  // namespace korvelt
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
