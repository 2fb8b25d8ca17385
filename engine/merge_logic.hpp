// The report engine's operations, as the front ends (the window, the command
// line) and the tools over the engine (tests, benchmarks, fuzzers) see them.
//
// Two roads lead through the engine:
//  * the CSV export: merge_append_connect_balance() reads reports and pulls
//    every trade line out of their markup as ten texts (extract_table_rows);
//  * the merged report: run_merge_and_inject() reads each report's
//    trade-history table (_read_history_table_from_html), normalises it,
//    merges the tables (merge_reports), renders an HTML block
//    (build_history_block), places it into a page and writes that page.
//
// Every function takes its inputs and returns new values; nothing is kept
// between calls. File failures surface as FileError (engine/errors.hpp).
// A caller that shows progress or may stop a long operation installs a
// JobSteps on its thread (engine/job_steps.hpp).
//
// This header only gathers the headers that declare the operations; no
// engine file includes it. ARCHITECTURE.md lists the files each road passes
// through, layer by layer.
#pragma once

#include "engine/export_road.hpp"      // merge_append_connect_balance, read_export_rows, scan_report_rows
#include "engine/guide_page.hpp"       // build_guide_page
#include "engine/history_table.hpp"    // HistoryTable, Cell, Timestamp
#include "engine/merged_report.hpp"    // run_merge_and_inject, run_merge_standalone, MergeResult
#include "engine/merging.hpp"          // merge_reports, merge_reports_with_info
#include "engine/normalize.hpp"        // choose_history_table, _normalize_history_columns
#include "engine/placement.hpp"        // _inject_block_non_destructive
#include "engine/rendering.hpp"        // build_history_block, dataframe_to_html_table, BlockPage
#include "engine/report_info.hpp"      // ReportInfo, ReadReport
#include "engine/report_model.hpp"     // ReportModel, build_report_model
#include "engine/report_road.hpp"      // read_report, _read_history_table_from_html
#include "engine/row_extraction.hpp"   // extract_table_rows, decode_report_text, rows::RowSink
#include "engine/standalone_page.hpp"  // build_standalone_page
#include "engine/table_reader.hpp"     // read_html_tables
#include "engine/text_codec.hpp"       // _read_text_safely, _write_text_utf8, decode_cp932
#include "engine/trade_rows.hpp"       // TradeRows, ExportRows
#include "engine/values.hpp"           // parse_number, _parse_dt, parse_printed_pair, number_beyond_range
#include "engine/workbook_road.hpp"    // run_workbook, WorkbookResult
