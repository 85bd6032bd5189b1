// Entity tags for the page's files, and the If-None-Match test that lets a browser revalidate
// what it holds with a 304 in place of the whole file.
#pragma once

#include <string>
#include <string_view>

namespace webapi {

// A strong entity tag for content, quotes included: its length and a 64-bit hash of its bytes,
// so it is the same for the same bytes in every run of this program, and differs when a byte
// differs. Any thread.
std::string StrongEntityTag(std::string_view content);

// Whether an If-None-Match field value is "*" or names entity_tag (as StrongEntityTag makes it),
// by the weak comparison a GET's condition uses, so W/"x" names "x". A value that is not a list of
// entity tags names nothing, so that the full answer goes out. Any thread.
bool IfNoneMatchNames(std::string_view field_value, std::string_view entity_tag);

}  // namespace webapi
