// The charset declaration of the written merged report: the page is written
// as UTF-8, so it must say so. Defined in engine/charset.cc.
#pragma once

#include <string>
#include <string_view>

namespace tallyfold::engine {

/// The page declaring UTF-8: every charset declaration outside comments
/// (meta charset, or the charset parameter of a meta http-equiv
/// Content-Type) rewritten to "utf-8" with its quoting kept, and
/// <meta charset="utf-8"> inserted after the first <head> tag (else the
/// first <html> tag, else at the start after a BOM and a doctype) when the
/// page declares none. Nothing else changes.
std::string declare_utf8_charset(std::string_view page);

}  // namespace tallyfold::engine
