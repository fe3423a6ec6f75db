// The question-and-answer application's program.
#include "app/qa_program.h"

int main(int argc, char** argv) {
  return norvik::RunQAProgram(argc, argv);
}
