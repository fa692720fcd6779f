# vardelo_version_resource(<target> <file description> <original file name> <manifest>)
# Gives a Windows executable its version resource and its manifest.
function(vardelo_version_resource target description filename manifest)
  set(VR_DESCRIPTION "${description}")
  set(VR_FILENAME "${filename}")
  set(VR_MANIFEST "${manifest}")
  set(VR_MAJOR ${PROJECT_VERSION_MAJOR})
  set(VR_MINOR ${PROJECT_VERSION_MINOR})
  set(VR_PATCH ${PROJECT_VERSION_PATCH})
  set(VR_TWEAK ${PROJECT_VERSION_TWEAK})
  if(ARGC GREATER 4)
    string(REPLACE "." ";" _v "${ARGV4}")
    list(GET _v 0 VR_MAJOR)
    list(GET _v 1 VR_MINOR)
    list(GET _v 2 VR_PATCH)
    list(GET _v 3 VR_TWEAK)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# vardelo_stage(<target> [<subfolder>]): copies a built binary into the dist folder.
function(vardelo_stage target)
  set(sub "")
  if(ARGC GREATER 1)
    set(sub "/${ARGV1}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARDELO_DIST_DIR}${sub}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${VARDELO_DIST_DIR}${sub}/
    VERBATIM)
endfunction()
