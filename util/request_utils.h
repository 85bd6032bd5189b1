/// \file
/// Request utilities shared by the sync service's web-API modules: typed parameter readers, error
/// descriptors, an attribute writer for results, and a sorter that pages a list of JSON objects.
/// None of them keeps state between calls or logs anything.
#pragma once

#include <json/value.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "api/webapi.h"

/// The request utilities.
namespace QUAV_MVX {

/// @name Parameter result codes
///@{
constexpr int kParamOk = 0;           ///< the output was written
constexpr int kParamMissing = 114;    ///< the value is null: absent, or sent as null
constexpr int kParamWrongType = 401;  ///< present, but not of the type the reader takes
///@}

///@{
/// @brief Typed readers.
///
/// Each returns kParamOk and writes the output, or kParamMissing / kParamWrongType and leaves the
/// output as it was. No reader coerces: a bool is never read from "true" or 1.
QUAV_MVX_API int GetParam(std::string& output, const Json::Value& value);
QUAV_MVX_API int GetParam(int& output, const Json::Value& value);
QUAV_MVX_API int GetParam(bool& output, const Json::Value& value);
QUAV_MVX_API int GetParam(double& output, const Json::Value& value);
///@}
///@{
/// @brief Sequence readers.
///
/// They take an array (keeping its string elements, in order, and skipping the rest) or a lone
/// string (a one-element sequence). On success the output is cleared first.
QUAV_MVX_API int GetParam(std::list<std::string>& output, const Json::Value& value);
QUAV_MVX_API int GetParam(std::vector<std::string>& output, const Json::Value& value);
///@}

/// Returns false for code 0. For any other code sets that error, with null data, on the response
/// and returns true: the handler then returns at once.
QUAV_MVX_API bool IsFail(QUAV::APIResponse& response, int code);

/// Builds the error descriptor {"line", "sec", "key"} that names the UI message of a sync error
/// code. Every code gives a complete descriptor; unknown codes name "err_connection_testing_fail".
QUAV_MVX_API Json::Value GenErr(int code, int line);

/// Writes result members. Base members go to the top level with Write; the optional attributes a
/// request named in "additional" go under the result's "additional" object with WriteAddition.
/// One writer serves one request; its const members may be called from several threads at once.
class QUAV_MVX_API AttrWriter {
 public:
  /// A writer for a request that named no attribute.
  AttrWriter();
  /// A writer for the attributes named in additional, as init takes them.
  explicit AttrWriter(const Json::Value& additional);

  /// Replaces the requested names with the string elements of an array; any other value leaves
  /// none.
  void init(const Json::Value& additional);
  /// True when the request named exactly this attribute (same bytes, case sensitive).
  bool HasAddition(const std::string& name) const;
  /// Sets target[name] = value, whatever the request asked for.
  void Write(Json::Value& target, const std::string& name, const Json::Value& value) const;
  /// Sets target["additional"][name] = value when the request named it; otherwise does nothing.
  void WriteAddition(Json::Value& target, const std::string& name, const Json::Value& value) const;

 private:
  std::set<std::string> additions;
};

/// Decides whether one list element goes before another, by one member and a direction. Kinds order
/// first (null or absent < number < string < boolean < array < object); numbers by value across the
/// signed, unsigned and real kinds (NaN after every number); strings as strcasecmp compares them in
/// the C locale, whatever the process locale; booleans false before true; arrays and objects by the
/// JSON library's ordering. Equal members go before each other in neither direction, so this is a
/// strict weak ordering over any list. Never throws for elements that are objects or null; on an
/// element of another kind the JSON library's member access throws Json::LogicError. Any thread may
/// compare while nobody changes the settings. Derived classes may override Compare; they are never
/// destroyed through a JsonCompare pointer.
class QUAV_MVX_API JsonCompare {
 public:
  /// A comparator by the empty member name, increasing.
  JsonCompare();

  /// The member that Compare orders by.
  std::string GetSortBy() const;
  /// Sets the member that Compare orders by.
  void SetSortBy(const std::string& sortBy);
  /// True when Compare orders decreasing.
  bool GetSortDecreasing() const;
  /// Sets whether Compare orders decreasing.
  void SetSortDecreasing(bool decreasing);

  /// True when a goes before b, ordered by member `key` in this comparator's direction.
  bool CompareByKey(const Json::Value& a, const Json::Value& b, const std::string& key) const;
  /// CompareByKey with this comparator's own sort key.
  virtual bool Compare(const Json::Value& a, const Json::Value& b) const;

 protected:
  std::string sortBy;   ///< the member Compare orders by
  bool sortDecreasing;  ///< whether Compare orders decreasing
};

/// Orders and pages element lists with a comparator it is bound to but does not own; the comparator
/// must outlive the sorter, and its settings are read at each use. The caller's list is never
/// changed. A plain JsonCompare's order is computed from each element's member, looked up once; a
/// derived comparator's Compare is called through a stable merge sort, so any answers stay inside
/// the list. Any thread may use a sorter; two calls must not write the same result at once.
class QUAV_MVX_API JsonSorter {
 public:
  /// A sorter bound to comparator.
  explicit JsonSorter(const JsonCompare& comparator);

  /// The comparator's Compare, dispatched virtually.
  bool operator()(const Json::Value& a, const Json::Value& b) const;

  /// Replaces page with copies of elements [offset, offset + limit) in list order; limit -1 means
  /// to the end, 0 an empty page. Returns 0, or -1 (page untouched) when offset < 0 or limit < -1.
  int FilterJson(Json::Value& page, const std::vector<Json::Value>& elements, int offset,
                 int limit) const;

  /// Sorts by the comparator (unless its sort key is empty), then writes result[pageKey] (the
  /// page), result["total"] (the page's length) and result["offset"]. Limit 0 only counts:
  /// result["total"] becomes the list's length and nothing else is written. Ties keep list order.
  /// Returns 0, or -1 (result untouched) when offset < 0 or limit < -1. Other members of result are
  /// kept.
  int SortAndFilterJsonByKey(Json::Value& result, const std::string& pageKey,
                             const std::vector<Json::Value>& elements, int offset, int limit) const;

 private:
  const JsonCompare& comparator;
};

/// Kept for the modules that call it: reads and changes nothing, and returns 0.
QUAV_MVX_API int SortAndMaskJson(Json::Value& result, const std::string& key,
                                 std::vector<Json::Value>& elements, QUAV::APIRequest& request,
                                 JsonCompare& comparator);

}  // namespace QUAV_MVX
