# The standalone pages in headless Chromium: no script of a page runs and no
# page asks for anything outside itself. Skipped without Chromium, Python 3
# or the real reports (under CI these are failures).
if(NOT WIN32)
  add_test(NAME page_browser
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/page_browser.sh $<TARGET_FILE:tallyfold-cli> ${TALLYFOLD_MT4_FIXTURES})
  set_tests_properties(page_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
