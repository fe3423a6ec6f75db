// The nodes of a filter tree that an index can answer exactly, and what each asks of it.
//
// An index whose first key field is a field F answers, without reading records:
//   F op C           comparisons (=, <>, <, >, <=, >=) with a constant, string equality with
//                    the case and partial-length options of filter preparation included
//   F [NOT] IN (C1, ...)   and   F [NOT] BETWEEN C1 AND C2
// where F may also be UPPER(F) when the node compares case-insensitively (then the index must
// ignore case: its keys hold the upper-cased value). The constants must have F's type and not
// be marked FInvalidValue by filter preparation; NULL constants are fine. F's type must be one
// whose keys order as the evaluator compares: strings, the integer types, FLOAT, BCD, DATE,
// TIME and TIMESTAMP, and BOOLEAN for = and <> and IN (compared by truth).
//
// Two such comparisons joined by AND, one bounding F from below (>, >=) and one from above
// (<, <=), in either order, over the same tested value, are one run of the index from the lower
// to the upper bound (`F >= 5 AND F < 9`): one walk instead of two half-index walks whose
// records are intersected.
//
// A TEXTSEARCH call compared with TRUE or FALSE is answered by the full-text index when the
// searched field has one and every search word can be found there as the evaluator finds it:
// words shorter than a full-text key's word, and no wildcard that could also match a stop word
// (stop words have no keys).
//
// LOWER(F) is never answered by an index: an upper-cased key does not tell how the lower-cased
// value orders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"

namespace norvik {

class TDataCursor;
struct TFieldDefinition;

struct TIndexedPredicate {
  enum TKind : uint8_t { ipCompare, ipIn, ipBetween, ipRange, ipTextSearch };
  TKind Kind = ipCompare;
  // The node's operator: a comparison, eoIN, eoNOTIN, eoBETWEEN, eoNOTBETWEEN; for a text
  // search eoEQ (the records found) or eoNE (the others); eoAND for a range.
  TExpOperator Operator = eoNOTDEFINED;
  // A range: the operators of its lower (eoGT, eoGE) and upper (eoLT, eoLE) bound.
  TExpOperator LowOperator = eoNOTDEFINED;
  TExpOperator HighOperator = eoNOTDEFINED;
  TExpTokenType NodeType = etNULL;
  // The tested value (the field or UPPER of it) and the field's definition.
  const TExpToken* Value = nullptr;
  const TFieldDefinition* Field = nullptr;
  // The answering index must ignore case (string fields only).
  bool IndexCaseInsensitive = false;
  // The comparison itself ignores case (a string comparison node of filter preparation).
  bool CompareCaseInsensitive = false;
  int32_t PartialLength = 0;
  // The constant; the IN list; the BETWEEN bounds; the lower and upper bound of a range; the
  // search text.
  std::vector<const TExpToken*> Constants;
  // Text search: the words as the evaluator cuts them (a trailing "*" kept).
  std::vector<std::string> Words;
};

// Fills Predicate and answers true when Node has one of the shapes above over a field of the
// cursor's table.
bool AnalyseIndexedPredicate(TDataCursor& cursor, const TExpToken* node,
                             TIndexedPredicate& predicate);

// Brings each lower and upper bound of one tested value that lie apart in the AND chain of
// Tree (`F >= 5 AND G = 1 AND F < 9`) together under one AND node, the chain's other parts
// changing places (an AND chain selects the same records in any order). Sets the parent links
// of the chain's nodes; true when the tree changed.
bool GroupRangeBounds(TDataCursor& cursor, TExpToken* tree);

// Whether the evaluator finds the comparison Operator true between Value and Constant as a node
// of kind NodeType (string comparison nodes with their options) would.
bool ComparisonHolds(const TIndexedPredicate& predicate, TExpOperator op, const TExpToken& value,
                     const TExpToken& constant, int32_t localeID);

}  // namespace norvik
