# The window survives a failure in every event handler (a test hook makes
# each one throw).
if(TARGET tallyfold AND NOT WIN32)
  add_test(NAME gui_handler_failures
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/gui_handler_failures.sh $<TARGET_FILE:tallyfold>)
  set_tests_properties(gui_handler_failures PROPERTIES RESOURCE_LOCK x_display SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
