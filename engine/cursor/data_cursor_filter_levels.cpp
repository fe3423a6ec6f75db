// Rating filter trees: how far the table's indexes answer each node (olNone: record by record;
// olPartial: partly through keys; olFull: through keys alone), what each node is estimated to
// yield and cost, and the reordering of AND chains so that their cheapest parts run first.
//
// Costs are byte estimates: reading records costs the record size per record, reading keys
// the key size per key plus 40 per cent (30 with key compression). Counts come from the
// lower-key counts of the B-tree (two descents per run of keys); an index without key
// statistics counts 0 and so looks free. The rating switches the active index to the index it
// looks at and puts the cursor's own back on every exit.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_predicate.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/library/native_types.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

bool IsLogical(const TExpToken* token, TExpOperator op) {
  return (token->FTokenType == etBINARY || token->FTokenType == etUNARY) &&
         token->FTokenOperator == op;
}

// An AND of a lower and an upper bound of one field, which the rating, the reordering and the
// evaluation treat as one comparison.
bool IsRangePair(TDataCursor& cursor, const TExpToken* token) {
  TIndexedPredicate predicate;
  return IsLogical(token, eoAND) && AnalyseIndexedPredicate(cursor, token, predicate) &&
         predicate.Kind == TIndexedPredicate::ipRange;
}

class TRating {
 public:
  TRating(TDataCursor& cursor, bool calculateCosts)
      : FCursor(cursor),
        FCosts(calculateCosts),
        FRecords(std::max(cursor.GetPhysicalRecordsUsed(), 0)),
        FRecordSize(cursor.GetPhysicalRecordSize()) {}

  TOptimizeLevel Rate(TExpToken* node) {
    if (!node) return olNone;
    SetCost(*node, FRecords, int64_t{FRecords} * FRecordSize);
    node->FOptimizeLevel = ContainsFields(node) ? RateFields(*node) : olFull;
    return node->FOptimizeLevel;
  }

 private:
  void SetCost(TExpToken& node, int64_t count, int64_t cost) const {
    if (!FCosts) return;
    node.FOptimizeCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
    node.FOptimizeCost = cost;
  }

  // Reading Count keys of the active index.
  int64_t IndexCost(int64_t count) const {
    const int64_t bytes = count * FCursor.FKeySize;
    const double overhead = FCursor.FKeyCompressionType == icNone ? 0.4 : 0.3;
    return bytes + static_cast<int64_t>(static_cast<double>(bytes) * overhead);
  }

  TOptimizeLevel RateFields(TExpToken& node) {
    if (IsLogical(&node, eoNOT)) {
      if (Rate(node.FLeftExpToken) == olNone) return olNone;
      const TExpToken& operand = *node.FLeftExpToken;
      SetCost(node, operand.FOptimizeCount,
              operand.FOptimizeCost + int64_t{operand.FOptimizeCount} * FRecordSize);
      return olPartial;
    }
    if (IsLogical(&node, eoMINUS) || IsLogical(&node, eoPLUS)) {
      const TOptimizeLevel level = Rate(node.FLeftExpToken);
      if (node.FLeftExpToken) {
        SetCost(node, node.FLeftExpToken->FOptimizeCount, node.FLeftExpToken->FOptimizeCost);
      }
      return level;
    }
    if (IsLogical(&node, eoAND)) return RateAnd(node);
    if (IsLogical(&node, eoOR)) return RateOr(node);
    return RatePredicate(node);
  }

  TOptimizeLevel RateOr(TExpToken& node) {
    const TOptimizeLevel level =
        TDataCursor::EvaluateOrOptimizeLevels(Rate(node.FLeftExpToken), Rate(node.FRightExpToken));
    if (level != olNone && node.FLeftExpToken && node.FRightExpToken) {
      const TExpToken& left = *node.FLeftExpToken;
      const TExpToken& right = *node.FRightExpToken;
      SetCost(node, int64_t{left.FOptimizeCount} + right.FOptimizeCount,
              left.FOptimizeCost + right.FOptimizeCost);
    }
    return level;
  }

  TOptimizeLevel RateAnd(TExpToken& node) {
    Rate(node.FLeftExpToken);
    Rate(node.FRightExpToken);
    if (!node.FLeftExpToken || !node.FRightExpToken) return olNone;
    // A lower and an upper bound of one field: one run of its index.
    if (IsRangePair(FCursor, &node)) {
      const TOptimizeLevel level = RatePredicate(node);
      if (level != olNone) return level;
    }
    TExpToken& left = *node.FLeftExpToken;
    TExpToken& right = *node.FRightExpToken;
    if (FCosts) {
      if (left.FOptimizeCost != right.FOptimizeCost) {
        // The cheaper part runs first; the other is tested on its records when reading them
        // costs less than its own index.
        TExpToken& cheaper = left.FOptimizeCost < right.FOptimizeCost ? left : right;
        TExpToken& dearer = &cheaper == &left ? right : left;
        const int64_t reading = int64_t{cheaper.FOptimizeCount} * FRecordSize;
        if (reading < dearer.FOptimizeCost) {
          dearer.FOptimizeLevel = olNone;
          SetCost(dearer, cheaper.FOptimizeCount, reading);
        }
        SetCost(node, std::min(left.FOptimizeCount, right.FOptimizeCount),
                left.FOptimizeCost + right.FOptimizeCost);
      } else {
        SetCost(node, std::min(left.FOptimizeCount, right.FOptimizeCount), left.FOptimizeCost);
      }
    }
    return TDataCursor::EvaluateAndOptimizeLevels(left.FOptimizeLevel, right.FOptimizeLevel);
  }

  TOptimizeLevel RatePredicate(TExpToken& node) {
    TIndexedPredicate predicate;
    if (!AnalyseIndexedPredicate(FCursor, &node, predicate)) return olNone;
    if (predicate.Kind == TIndexedPredicate::ipTextSearch) {
      FCursor.InternalSetIndexPos(TEXT_INDEX_POS);
    } else if (!FCursor.ChangeToIndexForFields(predicate.Field->FieldNum,
                                               predicate.IndexCaseInsensitive, false)) {
      return olNone;
    }
    if (FCosts) {
      const int64_t count = FCursor.GetOptimizationCount(predicate);
      SetCost(node, count, IndexCost(count));
    }
    return olFull;
  }

  TDataCursor& FCursor;
  bool FCosts;
  int32_t FRecords;
  int32_t FRecordSize;
};

// The cheaper of two parts of an AND chain (Left on a tie).
TExpToken* CompareCosts(TExpToken* left, TExpToken* right, bool useCosts) {
  if (useCosts && left->FOptimizeCost != right->FOptimizeCost) {
    const bool rightCheaper = right->FOptimizeCost < left->FOptimizeCost;
    const bool rightRated = right->FOptimizeLevel != olNone || left->FOptimizeLevel == olNone;
    return rightCheaper && rightRated ? right : left;
  }
  const bool rightBetter = (left->FOptimizeLevel == olNone && right->FOptimizeLevel != olNone) ||
                           (left->FOptimizeLevel == olPartial && right->FOptimizeLevel == olFull);
  return rightBetter ? right : left;
}

// The cheapest part of the AND chain under Token, each part linked to its parent and given its
// depth in the chain.
TExpToken* GetSmallestCost(TDataCursor& cursor, TExpToken* upperToken, TExpToken* token,
                           bool useCosts) {
  if (!IsLogical(token, eoAND) || !token->FLeftExpToken || !token->FRightExpToken ||
      IsRangePair(cursor, token)) {
    token->FUpperExpToken = upperToken;
    return token;
  }
  for (TExpToken* operand : {token->FLeftExpToken, token->FRightExpToken}) {
    operand->FUpperExpToken = token;
    operand->FLevel = token->FLevel + 1;
  }
  return CompareCosts(GetSmallestCost(cursor, token, token->FLeftExpToken, useCosts),
                      GetSmallestCost(cursor, token, token->FRightExpToken, useCosts), useCosts);
}

}  // namespace

TOptimizeLevel TDataCursor::GetExpressionOptimizeLevel(TExpToken* nextToken, bool calculateCosts) {
  TIndexSlotScope slot(*this);
  return TRating(*this, calculateCosts).Rate(nextToken);
}

TOptimizeLevel TDataCursor::EvaluateAndOptimizeLevels(TOptimizeLevel leftLevel,
                                                      TOptimizeLevel rightLevel) {
  if (leftLevel == olFull && rightLevel == olFull) return olFull;
  if (leftLevel == olNone && rightLevel == olNone) return olNone;
  return olPartial;
}

TOptimizeLevel TDataCursor::EvaluateOrOptimizeLevels(TOptimizeLevel leftLevel,
                                                     TOptimizeLevel rightLevel) {
  if (leftLevel == olFull && rightLevel == olFull) return olFull;
  if (leftLevel != olNone && rightLevel != olNone) return olPartial;
  return olNone;
}

TOptimizeLevel TDataCursor::GetFilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TOptimizeLevel level = FFilters.front()->FOptimizeLevel;
  for (size_t i = 1; i < FFilters.size(); ++i) {
    level = EvaluateAndOptimizeLevels(level, FFilters[i]->FOptimizeLevel);
  }
  return level;
}

bool TDataCursor::RewriteExpression(TExpToken* nextToken, bool useCosts) {
  if (!nextToken) return false;
  nextToken->FLevel = 1;
  if (!IsLogical(nextToken, eoAND) || !nextToken->FLeftExpToken || !nextToken->FRightExpToken ||
      IsRangePair(*this, nextToken)) {
    return false;
  }
  nextToken->FLeftExpToken->FLevel = nextToken->FRightExpToken->FLevel = 2;
  TExpToken* left = GetSmallestCost(*this, nextToken, nextToken->FLeftExpToken, useCosts);
  TExpToken* right = GetSmallestCost(*this, nextToken, nextToken->FRightExpToken, useCosts);
  bool rewritten = false;
  if (CompareCosts(left, right, useCosts) == left) {
    if (left->FLevel > right->FLevel) {
      SwitchTokens(left, right);
      ReverseBinaryTokens(nextToken);
      rewritten = true;
    }
  } else {
    // The cheapest part lies on the right: it moves to the front.
    if (right->FLevel > left->FLevel) {
      SwitchTokens(left, right);
    } else {
      ReverseBinaryTokens(nextToken);
    }
    rewritten = true;
  }
  const bool leftRewritten = RewriteExpression(nextToken->FLeftExpToken, useCosts);
  const bool rightRewritten = RewriteExpression(nextToken->FRightExpToken, useCosts);
  return rewritten || leftRewritten || rightRewritten;
}

bool TDataCursor::ChangeToIndexForFields(uint16_t fieldNum, bool isCaseInsensitive, bool anyIndex) {
  int32_t best = -1;
  const int32_t count = GetIndexCount();
  for (int32_t slot = 0; slot <= count && slot < TEXT_INDEX_POS; ++slot) {
    const TIndexDefinition& index = GetIndexDefinition(slot);
    if (index.KeyFieldCount == 0 || index.KeyFields[0] != fieldNum) continue;
    const TFieldDefinition* field = GetPhysicalFieldDefinition(fieldNum);
    const bool isString = field && field->DataType == TYPE_ZSTRING;
    if (!anyIndex && isString && index.KeyCaseInsensitive != isCaseInsensitive) continue;
    if (best < 0 || index.KeySize < GetIndexDefinition(best).KeySize) best = slot;
  }
  if (best < 0) return false;
  InternalSetIndexPos(static_cast<uint8_t>(best));
  return true;
}

}  // namespace norvik
