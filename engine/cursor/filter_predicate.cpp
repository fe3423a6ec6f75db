/*
 * Matches filter tree nodes against the shapes an index can answer and describes each match in a
 * TIndexedPredicate. AnalyseIndexedPredicate picks the path by node type; comparisons, IN lists
 * and BETWEEN then pass through TakeValue for the field and TakeConstant for the operands, in that
 * order, while text searches are checked against the stop words and word length of the full-text
 * index. GroupRangeBounds rewrites an AND chain so that AnalyseRange finds both bounds under one
 * node. Predicates hold pointers into the tree and to the cursor's field definitions, so they are
 * usable only while those live.
 */
#include "engine/cursor/filter_predicate.h"

#include <algorithm>
#include <utility>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_operators.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/expr/exp_value.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/locale_collation.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_engine.h"

namespace norvik {

namespace {

bool IsComparison(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

// Types whose index keys order as the evaluator compares their values.
bool IsKeyOrderedType(uint8_t type) {
  switch (type) {
    case TYPE_ZSTRING:
    case TYPE_DATE:
    case TYPE_BOOL:
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_FLOAT:
    case TYPE_BCD:
    case TYPE_TIME:
    case TYPE_TIMESTAMP:
    case TYPE_UINT16:
    case TYPE_INT64:
      return true;
    default:
      return false;
  }
}

// The tested value of a node: a field of the table, or (CaseFlag) UPPER of one. Fills the
// predicate's value, field and index case rule.
bool TakeValue(TDataCursor& cursor, const TExpToken* token, bool caseFlag,
               TIndexedPredicate& predicate) {
  if (!token) return false;
  const TExpToken* field = token;
  // UPPER is unwrapped only when the node's case flag is set. Otherwise the function token itself
  // fails the etFIELD test below, as a different function around the field does.
  const bool upper = caseFlag && TExpressionVerifier::IsCaseInsensitiveField(token) &&
                     token->FTokenOperator == eoUPPER;
  if (upper) field = token->GetArgumentExpToken(0);
  if (!field || field->FTokenType != etFIELD) return false;
  const TFieldDefinition* definition = cursor.GetPhysicalFieldDefinition(field->FFieldNumber);
  // Trees may come from a peer: the node must name a field of this table with its type.
  if (!definition || definition->FieldNum == 0 || definition->DataType != field->FDataType ||
      !IsKeyOrderedType(definition->DataType)) {
    return false;
  }
  if (upper && (definition->DataType != TYPE_ZSTRING || token->FDataType != TYPE_ZSTRING)) {
    return false;
  }
  predicate.Value = token;
  predicate.Field = definition;
  predicate.IndexCaseInsensitive = upper;
  return true;
}

// A constant the index can look for: NULL, or a value of the tested value's type that filter
// preparation fitted to it.
bool TakeConstant(const TExpToken* token, TIndexedPredicate& predicate) {
  // Needs TakeValue to have run, since Value and Field are dereferenced here. A NULL constant
  // skips the type and size checks and is accepted as it stands.
  if (!token || token->FTokenType != etCONST || token->FInvalidValue) return false;
  if (!token->FIsNull) {
    const TFieldDefinition& field = *predicate.Field;
    if (token->FDataType != predicate.Value->FDataType) return false;
    // Strings may differ in length from the field, but a constant of another type must have
    // exactly the field's size, a buffer that holds it and, for BCD, the same number of decimals.
    if (field.DataType != TYPE_ZSTRING &&
        (token->GetDataSize() != field.DataSize || token->GetValueBufferSize() < field.DataSize ||
         (field.DataType == TYPE_BCD && token->FDataDecimals != field.DataDecimals))) {
      return false;
    }
  }
  predicate.Constants.push_back(token);
  return true;
}

bool AnalyseComparison(TDataCursor& cursor, const TExpToken* node, TIndexedPredicate& predicate) {
  const bool compareNode = node->FTokenType == etCOMPARE;
  if (!TakeValue(cursor, node->FLeftExpToken, node->FCaseInsensitive, predicate)) return false;
  const bool isString = predicate.Field->DataType == TYPE_ZSTRING;
  const bool equality = node->FTokenOperator == eoEQ || node->FTokenOperator == eoNE;
  // A string comparison node knows equality only; booleans compare by truth.
  if (!equality && ((compareNode && isString) || predicate.Field->DataType == TYPE_BOOL)) {
    return false;
  }
  if (compareNode && isString) {
    predicate.CompareCaseInsensitive = node->FCaseInsensitive;
    // Clamped because ComparisonHolds narrows it to uint16_t: -1 becomes 0, and 70000 becomes
    // 65535 rather than wrapping to 4464.
    predicate.PartialLength = std::clamp<int32_t>(node->FPartialLength, 0, UINT16_MAX);
  }
  predicate.IndexCaseInsensitive =
      isString && (predicate.IndexCaseInsensitive || predicate.CompareCaseInsensitive);
  predicate.Kind = TIndexedPredicate::ipCompare;
  return TakeConstant(node->FRightExpToken, predicate);
}

bool AnalysePredicate(TDataCursor& cursor, const TExpToken* node, TIndexedPredicate& predicate) {
  const TExpOperator op = node->FTokenOperator;
  const bool in = op == eoIN || op == eoNOTIN;
  const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
  const int32_t count = node->GetArgumentCount();
  // Argument 0 is the tested value, so F IN (1, 2) has a count of 3, and BETWEEN with its two
  // bounds has exactly 3. An IN list without constants is refused.
  if ((!in || count < 2) && (!between || count != 3)) return false;
  if (!TakeValue(cursor, node->GetArgumentExpToken(0), node->FCaseInsensitive, predicate)) {
    return false;
  }
  if (between && predicate.Field->DataType == TYPE_BOOL) return false;
  predicate.Kind = in ? TIndexedPredicate::ipIn : TIndexedPredicate::ipBetween;
  for (int32_t i = 1; i < count; ++i) {
    if (!TakeConstant(node->GetArgumentExpToken(i), predicate)) return false;
  }
  return true;
}

bool IsLowerBound(TExpOperator op) {
  return op == eoGT || op == eoGE;
}

bool IsUpperBound(TExpOperator op) {
  return op == eoLT || op == eoLE;
}

// A lower and an upper bound of the same tested value (AnalyseIndexedPredicate's comparisons,
// compared alike), in either order.
bool AnalyseRange(TDataCursor& cursor, const TExpToken* left, const TExpToken* right,
                  TIndexedPredicate& predicate) {
  // Both operands must be plain comparisons before they are analysed, so an AND inside an AND
  // stops here instead of recursing through AnalyseIndexedPredicate.
  if (!left || !right || !IsComparison(left->FTokenOperator) ||
      !IsComparison(right->FTokenOperator)) {
    return false;
  }
  TIndexedPredicate low;
  TIndexedPredicate high;
  if (!AnalyseIndexedPredicate(cursor, left, low) ||
      !AnalyseIndexedPredicate(cursor, right, high)) {
    return false;
  }
  // For F < 9 AND F >= 5 the first result is the upper bound and changes places with the second.
  // Two upper bounds also swap, but then fail the IsLowerBound test below.
  if (IsUpperBound(low.Operator)) std::swap(low, high);
  if (low.Kind != TIndexedPredicate::ipCompare || high.Kind != TIndexedPredicate::ipCompare ||
      !IsLowerBound(low.Operator) || !IsUpperBound(high.Operator) ||
      low.Field->FieldNum != high.Field->FieldNum || low.NodeType != high.NodeType ||
      low.Value->FDataType != high.Value->FDataType ||
      low.IndexCaseInsensitive != high.IndexCaseInsensitive ||
      low.CompareCaseInsensitive != high.CompareCaseInsensitive || low.PartialLength != 0 ||
      high.PartialLength != 0) {
    return false;
  }
  // The checks above found the tested value, node type and case rules alike on both sides, so they
  // can come from low. F >= 5 AND F < 9 ends with LowOperator eoGE, HighOperator eoLT and
  // Constants {5, 9}, lower bound first.
  predicate = low;
  predicate.Kind = TIndexedPredicate::ipRange;
  predicate.Operator = eoAND;
  predicate.LowOperator = low.Operator;
  predicate.HighOperator = high.Operator;
  predicate.Constants = {low.Constants[0], high.Constants[0]};
  return true;
}

bool IsAnd(const TExpToken* token) {
  return token && token->FTokenType == etBINARY && token->FTokenOperator == eoAND &&
         token->FLeftExpToken && token->FRightExpToken;
}

bool IsRangeNode(TDataCursor& cursor, const TExpToken* token) {
  TIndexedPredicate predicate;
  return IsAnd(token) &&
         AnalyseRange(cursor, token->FLeftExpToken, token->FRightExpToken, predicate);
}

// The parts of the AND chain under Token (a range counts as one), each linked to its parent.
void ChainParts(TDataCursor& cursor, TExpToken* token, std::vector<TExpToken*>& parts) {
  for (TExpToken* operand : {token->FLeftExpToken, token->FRightExpToken}) {
    operand->FUpperExpToken = token;
    // A range node stays whole, so later swaps move both of its bounds together and do not split a
    // pair already joined.
    if (IsAnd(operand) && !IsRangeNode(cursor, operand)) {
      ChainParts(cursor, operand, parts);
    } else {
      parts.push_back(operand);
    }
  }
}

TExpToken* Sibling(const TExpToken* token) {
  const TExpToken* parent = token->FUpperExpToken;
  return parent->FLeftExpToken == token ? parent->FRightExpToken : parent->FLeftExpToken;
}

// Climbs the parent links that ChainParts set, so it is valid only after that pass; the null link
// of the root ends the climb.
bool Holds(const TExpToken* subtree, const TExpToken* token) {
  for (; token; token = token->FUpperExpToken) {
    if (token == subtree) return true;
  }
  return false;
}

// Makes two parts of a chain the operands of one AND node: one of them changes places with
// the other's neighbour (the neighbour that does not hold it).
void JoinParts(TExpToken* first, TExpToken* second) {
  // In (A AND B) AND C, joining A and C swaps C with B and gives (A AND C) AND B. In A AND (B AND
  // C) the neighbour of A contains C, and a node cannot change places with its own ancestor, so A
  // swaps with B instead.
  TExpToken* neighbour = Sibling(first);
  if (Holds(neighbour, second)) {
    SwitchTokens(first, Sibling(second));
  } else {
    SwitchTokens(second, neighbour);
  }
}

// Whether the full-text index finds the words as the evaluator's text search does.
bool IndexFindsWords(TDataCursor& cursor, const std::vector<std::string>& words) {
  const TLocaleStringList& stopWords = cursor.GetTextStopWords();
  const TLocaleCollation& collation = LocaleCollation(cursor.FLocaleID);
  for (const std::string& word : words) {
    const bool wildcard = !word.empty() && word.back() == '*';
    const std::string stem = wildcard ? word.substr(0, word.size() - 1) : word;
    // Keys keep TEXT_WORD_SIZE characters of a word: a longer one could match another word.
    if (stem.size() >= static_cast<size_t>(TEXT_WORD_SIZE)) return false;
    if (!wildcard) continue;
    // A wildcard finds stop words in the value too, which have no keys.
    if (stem.empty() && stopWords.Count() > 0) return false;
    for (const TLocaleStringList::TItem& stop : stopWords.Items()) {
      // Only the stem's length is passed for the comparison, so for "th*" a stop word "the" counts
      // as a match and the index is refused.
      if (collation.Compare(stop.Text, stem, static_cast<int32_t>(stem.size()), true) == 0) {
        return false;
      }
    }
  }
  return true;
}

bool AnalyseTextSearch(TDataCursor& cursor, const TExpToken* node, TIndexedPredicate& predicate) {
  const TExpToken* search = node->FLeftExpToken;
  const TExpToken* truth = node->FRightExpToken;
  const bool equality = node->FTokenOperator == eoEQ || node->FTokenOperator == eoNE;
  if (!equality || search->GetArgumentCount() != 2 || !truth || truth->FTokenType != etCONST ||
      truth->FIsNull || truth->FDataType != TYPE_BOOL) {
    return false;
  }
  const TExpToken* text = search->GetArgumentExpToken(0);
  const TExpToken* field = search->GetArgumentExpToken(1);
  if (!text || text->FTokenType != etCONST || text->FIsNull || !IsTextType(text->FDataType) ||
      !field || field->FTokenType != etFIELD) {
    return false;
  }
  const TFieldDefinition* definition = cursor.GetPhysicalFieldDefinition(field->FFieldNumber);
  if (!definition || definition->FieldNum == 0 || definition->DataType != field->FDataType ||
      !cursor.IsTextIndexed(definition->FieldNum)) {
    return false;
  }
  TLocaleStringList list;
  cursor.CreateWordsList(cursor.FTableName, field->FFieldName, TokenText(*text), list, false, true);
  for (const TLocaleStringList::TItem& item : list.Items()) predicate.Words.push_back(item.Text);
  if (!IndexFindsWords(cursor, predicate.Words)) return false;
  predicate.Kind = TIndexedPredicate::ipTextSearch;
  predicate.Value = field;
  predicate.Field = definition;
  // The search itself, or the records it does not find.
  const bool found = (node->FTokenOperator == eoEQ) == TokenTruth(*truth);
  predicate.Operator = found ? eoEQ : eoNE;
  return true;
}

}  // namespace

bool AnalyseIndexedPredicate(TDataCursor& cursor, const TExpToken* node,
                             TIndexedPredicate& predicate) {
  // Starts from defaults so that nothing survives from an earlier node. A false answer can still
  // leave the predicate partly filled, so its contents count only after true.
  predicate = TIndexedPredicate();
  if (!node) return false;
  predicate.NodeType = node->FTokenType;
  predicate.Operator = node->FTokenOperator;
  switch (node->FTokenType) {
    case etBINARY:
      if (node->FTokenOperator == eoAND) {
        return AnalyseRange(cursor, node->FLeftExpToken, node->FRightExpToken, predicate);
      }
      [[fallthrough]];
    case etCOMPARE:
      if (!IsComparison(node->FTokenOperator) || !node->FLeftExpToken) return false;
      if (TExpressionVerifier::IsTextSearchFunc(node->FLeftExpToken)) {
        return AnalyseTextSearch(cursor, node, predicate);
      }
      return AnalyseComparison(cursor, node, predicate);
    case etEXTBINARY:
      return AnalysePredicate(cursor, node, predicate);
    default:
      return false;
  }
}

bool GroupRangeBounds(TDataCursor& cursor, TExpToken* tree) {
  if (!IsAnd(tree) || IsRangeNode(cursor, tree)) return false;
  bool grouped = false;
  // Each join moves nodes, so the parts and parent links are rebuilt before the next search. With
  // F >= 5, G = 1, F < 9 the first pass pairs parts 0 and 2; the second sees the range and G = 1,
  // finds no pair and ends the loop. A join turns two parts into one, so the loop is finite.
  for (bool joined = true; joined;) {
    joined = false;
    std::vector<TExpToken*> parts;
    tree->FUpperExpToken = nullptr;
    ChainParts(cursor, tree, parts);
    for (size_t i = 0; i < parts.size() && !joined; ++i) {
      for (size_t j = i + 1; j < parts.size() && !joined; ++j) {
        TIndexedPredicate predicate;
        if (!AnalyseRange(cursor, parts[i], parts[j], predicate)) continue;
        JoinParts(parts[i], parts[j]);
        grouped = joined = true;
      }
    }
  }
  return grouped;
}

bool ComparisonHolds(const TIndexedPredicate& predicate, TExpOperator op, const TExpToken& value,
                     const TExpToken& constant, int32_t localeID) {
  // String comparison nodes need their case and partial-length options, which CompareTokens is not
  // given. The operator is a separate argument because a range keeps eoAND in Operator and the
  // operators of its bounds elsewhere.
  if (predicate.NodeType == etCOMPARE && IsTextType(value.FDataType)) {
    TExpToken result;
    EvaluateCompare(op, static_cast<uint16_t>(predicate.PartialLength),
                    predicate.CompareCaseInsensitive, value, constant, result, localeID);
    return TokenTruth(result);
  }
  return CompareTokens(op, value, constant, localeID);
}

}  // namespace norvik
