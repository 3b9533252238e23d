# morvel_embed_resources(<target> NAME1 path1 [NAME2 path2 ...])
#
# Embeds the files as named resources in the target's resource section: rsrcgen
# writes an assembly file that pulls the files in with .incbin, and the target
# links it. The target is linked non-PIE so the static linker writes the final
# absolute addresses of the resource tree into the file (in a PIE they would be
# dynamic relocations, and the file would not hold them). Names come out in
# ascending byte order whatever the order here; a duplicate name stops the build.
function(morvel_embed_resources target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "morvel_embed_resources(${target}): expects NAME path pairs, "
      "got ${count} arguments (is an asset path variable empty?): ${args}")
  endif()

  set(names)
  set(files)
  set(pairs)
  while(args)
    list(POP_FRONT args name path)
    if(name IN_LIST names)
      message(FATAL_ERROR "morvel_embed_resources(${target}): duplicate resource name ${name}")
    endif()
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND names ${name})
    list(APPEND files ${path})
    list(APPEND pairs ${name} ${path})
  endwhile()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.S)
  list(JOIN names ", " listed)
  add_custom_command(OUTPUT ${out}
    COMMAND rsrcgen ${out} ${pairs}
    DEPENDS rsrcgen ${files}
    COMMENT "Embedding ${listed} in ${target}"
    VERBATIM)
  # The assembler reads the assets itself (.incbin): a changed asset must
  # re-assemble even when the generated text stays the same.
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE ${out})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()
