# The system dictionary carried by the program: the committed text is converted at
# build time into its stored form (code page 932, CR LF, bytes inverted) and compiled
# into kensora_rules.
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
