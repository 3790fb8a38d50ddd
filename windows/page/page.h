// The page's files, embedded at build time by cmake/embed_page.cmake.
#ifndef TESSAVIEW_PAGE_PAGE_H_
#define TESSAVIEW_PAGE_PAGE_H_

#include <cstddef>

#include "windows/service/page_files.h"

namespace tessaview {

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

}  // namespace tessaview

#endif  // TESSAVIEW_PAGE_PAGE_H_
