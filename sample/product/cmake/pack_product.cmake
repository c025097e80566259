# cmake -P script: stages the product files with fixed permissions (so the
# archive does not depend on the checkout's umask) and packs them.
# Inputs: SOURCE_DIR, STAGING_DIR, OUTPUT_DIR, FILES (relative paths).
file(REMOVE_RECURSE ${STAGING_DIR})
file(MAKE_DIRECTORY ${STAGING_DIR} ${OUTPUT_DIR})

set(top_level)
foreach(rel ${FILES})
  get_filename_component(sub ${rel} DIRECTORY)
  set(perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(IS_DIRECTORY ${SOURCE_DIR}/${rel})
    message(FATAL_ERROR "Not a file: ${rel}")
  endif()
  file(READ ${SOURCE_DIR}/${rel} head LIMIT 2)
  if(head MATCHES "^#!")
    list(APPEND perms OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(COPY ${SOURCE_DIR}/${rel} DESTINATION ${STAGING_DIR}/${sub}
    FILE_PERMISSIONS ${perms}
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  string(REGEX REPLACE "/.*" "" first ${rel})
  list(APPEND top_level ${first})
endforeach()
list(REMOVE_DUPLICATES top_level)
list(SORT top_level)

# Fixed owner, order and times keep the archive the same from build to build.
execute_process(
  COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@1704067200 --mode=u+rwX,go=rX
    --format=ustar -cf - ${top_level}
  COMMAND gzip -n -9
  WORKING_DIRECTORY ${STAGING_DIR}
  OUTPUT_FILE ${OUTPUT_DIR}/archive.mac.tar.gz.part
  RESULTS_VARIABLE results)
foreach(result ${results})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Packing the sample product failed: ${results}")
  endif()
endforeach()
file(RENAME ${OUTPUT_DIR}/archive.mac.tar.gz.part ${OUTPUT_DIR}/archive.mac.tar.gz)
file(COPY_FILE ${SOURCE_DIR}/config.mac.xml ${OUTPUT_DIR}/config.mac.xml)
