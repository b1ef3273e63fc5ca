/*
 * Turns failures of local calls, SFTP operations and the codec into the shared SorvelError, also
 * when a stage is wrapped around them. LocalFileError settles its shared error when it is built,
 * StagedError adds the stage to another exception, and sorvelError rethrows the pointer to find
 * the type and pick the conversion.
 */
#include "SorvelSFTP/Errors/TransferErrors.h"

#include <cerrno>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelSFTP/Errors/SFTPError.h"

namespace sorvel::sftp {

namespace {

SorvelError mapped(std::int32_t code, const std::string& path)
{
    switch (code) {
    case ENOENT:
        return SorvelError::notFound(path);
    case EACCES:
        return SorvelError::permissionDenied(path);
    case EEXIST:
        return SorvelError::alreadyExists(RemotePath::lastComponent(path));
    case EROFS:
        return SorvelError::readOnlyVolume(path);
    default:
        return SorvelError::system(ErrorIdentity::posix(code, path));
    }
}

} // namespace

// path is copied for both arguments: moving it could empty it before mapped reads it, since the
// order in which arguments are evaluated is unspecified.
LocalFileError::LocalFileError(std::int32_t code, std::string path)
    : LocalFileError(code, path, mapped(code, path))
{
}

LocalFileError::LocalFileError(std::int32_t code, std::string path, SorvelError sorvelError)
    : code_(code), path_(std::move(path)), sorvelError_(std::move(sorvelError)),
      description_(path_ + ": " + POSIXText::message(code_) + " (errno " + std::to_string(code_) + ")")
{
}

// underlying_ is declared before description_, so errorText reads the member after it has been
// set.
StagedError::StagedError(TransferIssue::Stage stage, std::exception_ptr underlying)
    : stage_(stage), underlying_(std::move(underlying)), description_(errorText(underlying_))
{
}

std::exception_ptr sorvelError(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so none stays none.
    if (!error) {
        return error;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return error;
    } catch (const StagedError& staged) {
        // Recurses so that the stage wrapper disappears, even a nested one, and the inner error
        // gets its own conversion.
        return sorvelError(staged.underlying());
    } catch (const LocalFileError& local) {
        return std::make_exception_ptr(local.sorvelError());
    } catch (const SFTPError& sftp) {
        return std::make_exception_ptr(sftp.sorvelError());
    } catch (const SorvelError&) {
        return error;
    } catch (const SFTPCodecError& codec) {
        return std::make_exception_ptr(SorvelError::system(codec.issueIdentity()));
    } catch (...) {
        return error;
    }
}

std::string errorText(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}


} // namespace sorvel::sftp
