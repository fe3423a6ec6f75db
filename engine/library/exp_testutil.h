// Test helpers for the expression language: a fake engine with custom functions, a readable
// description of tree shapes, and short ways to parse a text or catch its error.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/library/engine_errors.h"
#include "engine/library/exp_engine.h"
#include "engine/library/exp_parser.h"

namespace norvik::testing {

// An engine with a set of custom functions; registers itself while it lives.
class TFakeExpressionEngine : public TExpEngineServices {
 public:
  TFakeExpressionEngine() : FRegistration(this) {}

  // Adds a function with the result type and the parameter types given as (type, subtype).
  void AddFunction(const std::string& Name, uint8_t ResultType, uint8_t ResultSubType,
                   std::initializer_list<TParamDefinition> Params);

  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view Name) override;
  int32_t GetDefaultDataSize(uint8_t DataType, uint8_t SubType) override;
  std::string GetDataFileExtension() override { return ".dat"; }

 private:
  std::map<std::string, TFunctionDefinition> FFunctions;  // by upper-case name
  TScopedExpressionServices FRegistration;
};

// The operator's name without its "eo" prefix ("EQ", "SUBSTRING").
std::string OperatorName(TExpOperator Operator);

// The shape of a tree: fields by name (qualified as alias.name), constants by literal ("null"
// for an unwritten NULL), other nodes as OPERATOR(children...), e.g. OR(EQ(A,1),AND(...)).
std::string DescribeTree(const TExpToken* Node);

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
    caught.Message = e.Context().Args.Message;
    caught.Line = e.Context().Args.Line;
    caught.Column = e.Context().Args.Column;
  }
  return caught;
}

// A parser set up as a cursor sets it up for filters (error 10051, "filter expression").
void SetUpFilterParser(TExpressionParser& Parser, std::string_view Text, int32_t Line = 1,
                       int32_t Column = 1);

// Parses Text as a whole filter expression with Options; the whole text must be used.
TExpTree ParseFilterText(std::string_view Text,
                         TParseOptions Options = {pmAllowExtPredicates});

// The error that parsing Text raises.
TCaughtError ParseFilterError(std::string_view Text,
                              TParseOptions Options = {pmAllowExtPredicates});

}  // namespace norvik::testing
