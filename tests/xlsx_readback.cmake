# The workbook read back by openpyxl and opened by LibreOffice Calc: every
# cell against the merge's JSON and the CSV export, texts that look like
# formulas, sheets that go on past a sheet's rows. Skipped without
# /usr/bin/python3's openpyxl, LibreOffice or the real reports (under CI
# these are failures).
if(NOT WIN32)
  add_test(NAME xlsx_readback
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/xlsx_readback_test.sh $<TARGET_FILE:tallyfold-cli> ${TALLYFOLD_MT4_FIXTURES})
  set_tests_properties(xlsx_readback PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
endif()
