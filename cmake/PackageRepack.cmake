# Run by CPack after it makes the packages of one kind: makes each package again
# from the tree CPack staged for it, so that its bytes depend on the files,
# SOURCE_DATE_EPOCH and nothing else. Needs dpkg-deb for the .debs, GNU tar and
# gzip for the .tar.gz.
#
# CPack 3.25 alone does not get there: in both packages the directories carry
# the builder's umask, the .deb's ar members do too, and the .tar.gz lists its
# members in whatever order the file system hands them out. dpkg-deb also gives
# Debian's own layout: data.tar.xz, members sorted by name.
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
endif()

# Modes as Debian wants them, whatever the umask: directories and executables
# 0755, every other file 0644. Every file is dated SOURCE_DATE_EPOCH, the older
# ones too: dpkg-deb only brings newer times down to it, and a file made before
# the last commit (an earlier build in the same tree) would keep its own time.
function(morvel_normalise tree)
  execute_process(COMMAND chmod -R u=rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find ${tree} -exec touch --no-dereference --date=@${epoch} {} +
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The .deb: CPack's control file and md5sums, over the staged files.
function(morvel_repack_deb package stage)
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/dpkg-deb-root)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/DEBIAN)
  file(GLOB entries RELATIVE ${stage} ${stage}/*)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^(control|md5sums)$")
      file(RENAME ${stage}/${entry} ${root}/DEBIAN/${entry})
    elseif(NOT entry MATCHES "^(debian-binary|(control|data)\\.tar\\..*)$")
      file(RENAME ${stage}/${entry} ${root}/${entry})
    endif()
  endforeach()
  morvel_normalise(${root})
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${root} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The .tar.gz: the staged top directory, members sorted by name, owned by root;
# gzip -n writes neither name nor time.
function(morvel_repack_tgz package stage)
  morvel_normalise(${stage})
  get_filename_component(parent ${stage} DIRECTORY)
  get_filename_component(top ${stage} NAME)
  execute_process(
    COMMAND tar --create --format=gnu --sort=name --owner=root:0 --group=root:0
      --mtime=@${epoch} -C ${parent} ${top}
    COMMAND gzip -9n
    OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The tree CPack staged for the .deb at path: one directory for each component
# when there are several .debs (each with the control file naming its package),
# the staged tree itself otherwise.
function(morvel_deb_stage package variable)
  execute_process(COMMAND dpkg-deb --field ${package} Package
    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB controls ${CPACK_TEMPORARY_DIRECTORY}/control ${CPACK_TEMPORARY_DIRECTORY}/*/control)
  foreach(control IN LISTS controls)
    file(STRINGS ${control} field REGEX "^Package: " LIMIT_COUNT 1)
    if(field STREQUAL "Package: ${name}")
      get_filename_component(stage ${control} DIRECTORY)
      set(${variable} ${stage} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${package}: no staged tree under ${CPACK_TEMPORARY_DIRECTORY} is the one of ${name}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    morvel_deb_stage(${package} stage)
    morvel_repack_deb(${package} ${stage})
  elseif(package MATCHES "\\.tar\\.gz$")
    morvel_repack_tgz(${package} ${CPACK_TEMPORARY_DIRECTORY})
  else()
    message(FATAL_ERROR "${package}: no reproducible way to make this kind of package")
  endif()
  message(STATUS "Made again, reproducibly: ${package}")
endforeach()
