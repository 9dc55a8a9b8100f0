# The system dictionary carried by the program: the committed text is converted at
# build time into its stored form (code page 932, CR LF, bytes inverted) and compiled
# into kensora_rules, together with the snapshot of the word tables built from it.
add_executable(kensora_pack_dictionary ${CMAKE_SOURCE_DIR}/data/pack_dictionary.cpp)
target_link_libraries(kensora_pack_dictionary PRIVATE kensora_text)

set(_kensora_dic_text ${CMAKE_SOURCE_DIR}/data/system_dictionary.txt)
set(_kensora_dic_stored ${CMAKE_CURRENT_BINARY_DIR}/system_dictionary_stored.cpp)
add_custom_command(
  OUTPUT ${_kensora_dic_stored}
  COMMAND kensora_pack_dictionary ${_kensora_dic_text} ${_kensora_dic_stored}
  DEPENDS kensora_pack_dictionary ${_kensora_dic_text}
  COMMENT "Packing the system dictionary"
  VERBATIM)
target_sources(kensora_rules PRIVATE ${_kensora_dic_stored})

# The snapshot tool builds the tables with the loader's own sources (a program
# carrying no snapshot), so the snapshot holds exactly what loading would build.
add_executable(kensora_snapshot_dictionary
  ${CMAKE_SOURCE_DIR}/data/snapshot_dictionary.cpp
  ${CMAKE_SOURCE_DIR}/data/no_dictionary_snapshot.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/system_dictionary.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dictionary_snapshot.cpp
  ${_kensora_dic_stored})
target_include_directories(kensora_snapshot_dictionary PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kensora_snapshot_dictionary PRIVATE kensora_app kensora_text)

set(_kensora_dic_snapshot ${CMAKE_CURRENT_BINARY_DIR}/system_dictionary_snapshot.cpp)
add_custom_command(
  OUTPUT ${_kensora_dic_snapshot}
  COMMAND kensora_snapshot_dictionary ${_kensora_dic_snapshot}
  DEPENDS kensora_snapshot_dictionary
  COMMENT "Building the system dictionary's table snapshot"
  VERBATIM)
target_sources(kensora_rules PRIVATE ${_kensora_dic_snapshot})
