#include "engine/storage/index_page.h"

#include <cstring>
#include <typeinfo>

#include "engine/storage/buffered_file_owner.h"
#include "engine/storage/index_file.h"

namespace norvik {

TPage::TPage(TIndexFile* indexFile) : TBuffer(indexFile), TPageKeys(FBuffer) {
  // The block memory was just made cleared: the keys are set up without clearing it again.
  ResetKeys(TPageKeyParams{}, FSize);
}

TIndexFile* TPage::IndexFile() const {
  return static_cast<TIndexFile*>(FBufferedFile);
}

void TPage::Copy(const TBuffer& other) {
  FIsDirty = other.GetIsDirty();
  FNumber = other.GetNumber();
  // The class is final: a type check without the search of a dynamic_cast, on every step of a
  // cursor onto another page.
  if (typeid(other) == typeid(TPage)) CopyKeys(static_cast<const TPage&>(other));
}

void TPage::Initialize(int32_t definitionPos) {
  // The block memory is the slot memory, and a page without keys has no significant slots: a
  // page about to be read is unpacked over it, and a new page is emptied again (with its memory
  // cleared) when it is taken from the free list. So the memory is not cleared here, which the
  // cache does for every page it reads.
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
  TPageKeyParams params;
  if (definitionPos >= 0 && definitionPos < INDEX_SLOT_COUNT) {
    params = PageKeyParams(IndexFile()->GetIndexDefinition(definitionPos));
  }
  ResetKeys(params, FSize);
}

void TPage::Read(const uint8_t* source) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  TIndexFile& file = *IndexFile();
  const uint8_t* page = file.DecryptedBlock(source);
  if (!UnpackKeys(DecodePageHeader(page), page + PAGE_HEADER_SIZE)) file.CorruptError();
  FIsDirty = false;
}

int32_t TPage::FilledBytes() const {
  return PAGE_HEADER_SIZE + GetPageBufferSize();
}

void TPage::Write(uint8_t* target) {
  TIndexFile& file = *IndexFile();
  EncodePageHeader(GetPageHeader(), target);
  if (!PackKeys(target + PAGE_HEADER_SIZE)) file.CorruptError();
  if (TBufferedFileOwner* owner = file.GetDataTable()) {
    owner->Encrypt(target, PAGE_HEADER_SIZE + GetPageBufferSize());
  }
  FWriteFlag = false;
  FIsDirty = false;
}

}  // namespace norvik
