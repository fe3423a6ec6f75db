// The staging table tbRec between a text file and the questions table Main: a file's questions
// staged in tbRec, and staged questions moved, one or all, into a subject of Main.
//
// Staging empties tbRec and fills it in transactions of STAGING_BATCH rows. A reading that
// does not end Done (cancelled, over a cap, unreadable) or that raises leaves tbRec empty:
// nothing half-read stays staged.
//
// Moving writes each question into Main (P the subject, Lang "Fa", Mazhab QUESTION_MAZHAB,
// Q2 the excerpt of its question as it is now) and deletes it from tbRec, MOVE_BATCH questions
// to a transaction over both tables; a failure rolls back its batch, so every question is
// either still staged or moved, never lost or in both tables.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "app/qa_text_import.h"

namespace norvik {

class TDM;

inline constexpr int STAGING_BATCH = 1000;
inline constexpr int MOVE_BATCH = 500;

// Reads FileName into tbRec (opened when closed). Raises the engine's error after emptying
// tbRec.
TImportResult StageQuestionFile(TDM& dm, const QString& fileName, const TImportLimits& limits,
                                const TImportProgress& progress = {});

// Empties tbRec.
void EmptyRecTable(TDM& dm);
int64_t StagedCount(TDM& dm);

struct TMoveResult {
  int64_t Moved = 0;
  // The failure's message, empty when every question asked for was moved.
  QString Error;
};

// Moves tbRec's current question (All: every staged question, from the first) into the
// subject. AfterEach hears the number moved so far after each question (what it raises fails
// the batch like an engine error). tbRec and an open tbMain are refreshed after.
TMoveResult MoveStagedQuestions(TDM& dm, int32_t subjectID, bool all,
                                const std::function<void(int64_t moved)>& afterEach = {},
                                int batchSize = MOVE_BATCH);

}  // namespace norvik
