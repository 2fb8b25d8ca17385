# Bad input through the desktop window (the command line's table, pasted into
# the real program under the current X display). Skipped without a display
# or without the real reports.
if(TARGET tallyfold AND NOT WIN32)
  add_test(NAME gui_bad_input
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/gui_bad_input.sh $<TARGET_FILE:tallyfold> $<TARGET_FILE:tallyfold-cli>
            ${TALLYFOLD_MT4_FIXTURES} "${TALLYFOLD_POPUP_CREDIT}")
  # The window tests drive one X display: never two at once (ctest -j). The
  # time limit only catches a hang: the run takes about 2 minutes alone and
  # more than 3 beside the other tests on a loaded machine.
  set_tests_properties(gui_bad_input PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK x_display)
endif()
