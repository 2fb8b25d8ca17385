// The tree walks (html_tree.hpp): memory running out inside the HTML5
// parser comes back as std::bad_alloc and the next page reads as usual.
#include "engine/html_tree.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "engine/page_shape.hpp"
#include "engine/plain_html.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

#if !defined(_WIN32) && !defined(TALLYFOLD_UNDER_ASAN)
// Memory running out inside gumbo (C code that can't be unwound and never
// checks its allocator) comes back as std::bad_alloc from the walk, and the
// next page parses as usual. In a child with a limit on its address space
// (which the address sanitizer can't run under).
TEST(HtmlTree, RunningOutOfMemoryInsideGumboIsBadAlloc) {
  struct Counter : html::TreeVisitor {
    std::size_t elements = 0;
    void enter(html::Tag, std::string_view, std::string_view) override { ++elements; }
    void leave(html::Tag) override {}
    void text(std::string_view) override {}
  };
  std::string page;
  for (int i = 0; i < 400000; ++i) page += "<p>x</p>";  // ~3 MB, hundreds of MB as gumbo's tree
  const html::PageShape shape = html::scan_page_shape(page);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    unsigned long vm_kb = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "VmSize: %lu kB", &vm_kb) == 1) break;
    }
    if (vm_kb == 0) ::_exit(10);
    struct rlimit limit = {(vm_kb + 48 * 1024) * 1024, (vm_kb + 48 * 1024) * 1024};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
    // Memory freed by earlier tests is taken too, all but 16 MB.
    void* taken = nullptr;
    while (void* block = std::malloc(1 << 20)) {
      *static_cast<void**>(block) = taken;
      taken = block;
    }
    for (int i = 0; i < 16 && taken != nullptr; ++i) {
      void* next = *static_cast<void**>(taken);
      std::free(taken);
      taken = next;
    }
    Counter counter;
    try {
      html::walk_html5(page, shape, counter);
      ::_exit(12);  // the limit didn't bite
    } catch (const std::bad_alloc&) {
    }
    Counter again;
    ::_exit(html::walk_html5("<table><tr><td>1</td></tr></table>", html::scan_page_shape("<table>"), again) &&
                    again.elements >= 4
                ? 0
                : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << (WIFSIGNALED(status) ? " (ended by a signal)" : "");
}
#endif

}  // namespace
}  // namespace tallyfold::engine
