# morvel_embed_resources(<target> NAME1 path1 [NAME2 path2 ...])
#
# Embeds the files as named resources in the target's resource section: rsrcgen
# writes an assembly file that pulls the files in with .incbin, and the target
# links it. The tree's addresses are link-time virtual addresses, written into
# the file by the static linker also in a position-independent executable
# (where the loader adds the load address to each); the reader subtracts the
# section's address from them, so the layout in the file is the same either way.
# Names come out in ascending byte order whatever the order here; a duplicate
# name stops the build.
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
endfunction()
