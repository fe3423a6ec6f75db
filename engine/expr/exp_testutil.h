// Test helpers for the expression language: a fake set of custom functions, a readable
// description of tree shapes, and short ways to parse a text or catch its error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_parser.h"
#include "engine/library/custom_functions.h"
#include "engine/library/engine_errors.h"

namespace norvik::testing {

// Custom functions as the engine object offers them; calls give no result.
class TFakeCustomFunctions : public TCustomFunctionHost {
 public:
  // Adds a function with the result type and the parameter types given as (type, subtype).
  void AddFunction(const std::string& Name, uint8_t ResultType, uint8_t ResultSubType,
                   std::initializer_list<TParamDefinition> Params);

  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view Name) const override;
  std::optional<std::vector<uint8_t>> CustomFunction(std::string_view, uint16_t,
                                                     const TFieldDefinition*, const uint8_t*,
                                                     uint8_t&, uint8_t&) override {
    return std::nullopt;
  }

 private:
  std::map<std::string, TFunctionDefinition> FFunctions;  // by upper-case name
};

// The text with its ASCII letters upper-cased (names of test functions and fields).
std::string UpperName(std::string_view text);

// The operator's name without its "eo" prefix ("EQ", "SUBSTRING").
std::string OperatorName(TExpOperator Operator);

// The shape of a tree: fields by name (qualified as alias.name), constants by literal ("null"
// for an unwritten NULL), other nodes as OPERATOR(children...), e.g. OR(EQ(A,1),AND(...)).
std::string DescribeTree(const TExpToken* Node);

// A left-deep chain A + 1 + 1 ... with Depth additions, far deeper than the parser allows
// (the nodes' value buffers are released to keep it small).
TExpTree BuildDeepChain(int Depth);

// The error of a failed call: code, message, line and column.
struct TCaughtError {
  bool Raised = false;
  TErrorCode Code = 0;
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
};

template <typename F>
TCaughtError CatchError(F&& f) {
  TCaughtError caught;
  try {
    f();
  } catch (const ENORVIKEngineError& e) {
    caught.Raised = true;
    caught.Code = e.ErrorCode();
    caught.Message = e.ErrorMessage();
    caught.Line = e.ErrorLine();
    caught.Column = e.ErrorColumn();
  }
  return caught;
}

// A parser set up as a cursor sets it up for filters (error 10051, "filter expression").
// Functions, when given, are the engine's custom functions.
void SetUpFilterParser(TExpressionParser& Parser, std::string_view Text, int32_t Line = 1,
                       int32_t Column = 1, TCustomFunctionHost* Functions = nullptr);

// Parses Text as a whole filter expression with Options; the whole text must be used.
TExpTree ParseFilterText(std::string_view Text, TParseOptions Options = {pmAllowExtPredicates},
                         TCustomFunctionHost* Functions = nullptr);

// The error that parsing Text raises.
TCaughtError ParseFilterError(std::string_view Text, TParseOptions Options = {pmAllowExtPredicates},
                              TCustomFunctionHost* Functions = nullptr);

}  // namespace norvik::testing
