/*
 * Turns a caught exception into the result code and names of an error reply, and moves those
 * values into and out of a frame body. The body carries no field tags, so packing and unpacking
 * must walk the same eight strings in the same order and test the same version before the
 * position. A change to one side needs the same change to the other.
 */
#include "engine/remote/frame_errors.h"

#include "engine/library/path_helpers.h"

namespace norvik {

TErrorReply ErrorReplyFor(const std::exception_ptr& failure, std::string_view dataExtension) {
  TErrorReply reply;
  try {
    // Rethrowing recovers the exception's type for the handlers below; the pointer must not be
    // null.
    std::rethrow_exception(failure);
  } catch (const ENORVIKEngineError& e) {
    reply.Code = e.ErrorCode();
    reply.Args = {.UserName = e.ErrorUserName(),
                  .DatabaseName = e.ErrorDatabaseName(),
                  .TableName = StripFilePathAndExtension(e.ErrorTableName(), dataExtension),
                  .FieldName = e.ErrorFieldName(),
                  .IndexName = e.ErrorIndexName(),
                  .Message = e.ErrorMessage(),
                  .ProcedureName = e.ErrorProcedureName(),
                  .EventName = e.ErrorEventName(),
                  .Line = e.ErrorLine(),
                  .Column = e.ErrorColumn()};
  } catch (const std::exception& e) {
    // Code keeps its default, NORVIK_REMOTEUNKNOWN, here and in the handler below.
    reply.Args.Message = e.what();
  } catch (...) {
    reply.Args.Message = "Unknown exception";
  }
  return reply;
}

void PackErrorReply(TFrameWriter& writer, const TErrorArgs& args, TEngineVersion peerVersion) {
  for (const std::string* name :
       {&args.UserName, &args.DatabaseName, &args.TableName, &args.FieldName, &args.IndexName,
        &args.Message, &args.ProcedureName, &args.EventName}) {
    writer.PackString(*name);
  }
  if (peerVersion >= ERROR_POSITION_VERSION) {
    writer.PackInt32(args.Line);
    writer.PackInt32(args.Column);
  }
}

TErrorArgs UnpackErrorReply(TFrameReader& reader, TEngineVersion serverVersion) {
  TErrorArgs args;
  for (std::string* name : {&args.UserName, &args.DatabaseName, &args.TableName, &args.FieldName,
                            &args.IndexName, &args.Message, &args.ProcedureName, &args.EventName}) {
    *name = reader.UnpackString();
  }
  // An older server's body ends after the eighth string, so reading on would ask for bytes it
  // never sent.
  if (serverVersion >= ERROR_POSITION_VERSION) {
    args.Line = reader.UnpackInt32();
    args.Column = reader.UnpackInt32();
  }
  return args;
}

}  // namespace norvik
