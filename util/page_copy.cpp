// Page copying. A page in sorted order visits the list out of its memory order, and a deep copy of
// an object waits on a cache miss for each of its member nodes; so a large page is first laid out
// as null slots and then filled by reading the list front to back.
#include "util/page_copy_internal.h"

namespace QUAV_MVX {
namespace internal {

namespace {

// Below this many elements, or below this share of the list, the plain copy is as fast.
constexpr std::size_t kScatterMinimumPage = 4096;
constexpr std::size_t kScatterListShare = 8;

void AppendCopies(Json::Value& page, const std::vector<Json::Value>& elements,
                  const std::vector<std::size_t>& positions) {
  for (std::size_t position : positions) page.append(elements[position]);
}

// One null slot per page element, then each slot filled from the list in list order: the reads run
// front to back through the list, and only the slot writes jump around.
void ScatterCopies(Json::Value& page, const std::vector<Json::Value>& elements,
                   std::vector<std::size_t> positions) {
  std::vector<Json::Value*> slotOfPosition(elements.size(), nullptr);
  for (std::size_t position : positions) slotOfPosition[position] = &page.append(Json::Value());
  positions = std::vector<std::size_t>();
  for (std::size_t position = 0; position < elements.size(); ++position) {
    if (slotOfPosition[position] != nullptr) *slotOfPosition[position] = elements[position];
  }
}

}  // namespace

void CopyPage(Json::Value& page, const std::vector<Json::Value>& elements,
              std::vector<std::size_t> positions) {
  if (positions.size() >= kScatterMinimumPage &&
      positions.size() >= elements.size() / kScatterListShare) {
    ScatterCopies(page, elements, std::move(positions));
  } else {
    AppendCopies(page, elements, positions);
  }
}

}  // namespace internal
}  // namespace QUAV_MVX
