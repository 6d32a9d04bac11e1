/*
 * Holds the parts of the file layer that both systems share: the mapping between error numbers,
 * error kinds and user texts, the conversion of names to bytes and back, and the loops that finish
 * partial reads and writes. An error travels as a kind plus the system's raw number; the kind
 * picks the text, while the number is kept for callers that want an errno back. The system calls
 * themselves are reached through the single-step functions declared in the header, such as read,
 * write, close and open_folder.
 */
#include "base/os_file.hpp"

#include <cerrno>
#include <new>

#include "base/file_name_text.hpp"
#include "base/language.hpp"
#include "base/utf8.hpp"

namespace base::os {

OsError from_errno(int e) {
    // A number without a case below stays `other`, and its raw value is kept so that error_text
    // can still show it.
    Error code = Error::other;
    switch (e) {
        case 0: code = Error::none; break;
        case ENOENT: code = Error::not_found; break;
        case EACCES: code = Error::access_denied; break;
        case EPERM: code = Error::refused; break;
        case EROFS: code = Error::read_only; break;
        case ENOSPC:
#ifdef EDQUOT
        // A user's used-up quota reads as a full disk, though the volume itself may have room
        // left.
        case EDQUOT:
#endif
            code = Error::disk_full;
            break;
        case ENAMETOOLONG: code = Error::name_too_long; break;
        case EEXIST: code = Error::exists; break;
        case ENOTDIR: code = Error::not_a_directory; break;
        case EISDIR: code = Error::is_a_directory; break;
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
        case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
        // Where both names have the same value, as on Linux, a second label would be a duplicate
        // case and not compile; the same goes for ENOTSUP below.
        case EAGAIN:
#endif
            code = Error::busy;
            break;
        case EIO: code = Error::io_error; break;
        case EXDEV: code = Error::cross_device; break;
        case ENOSYS:
        case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
            code = Error::unsupported;
            break;
        default: break;
    }
    return OsError{code, e};
}

int errno_of(const OsError& error) {
#ifndef _WIN32
    // The raw number wins because several share a kind: ETXTBSY comes back as itself, not as
    // EBUSY. An error made with number 0, such as the one write_all returns for a write of
    // nothing, goes on to the switch.
    if (error.system != 0) return error.system;
#endif
    switch (error.code) {
        case Error::none: return 0;
        case Error::not_found: return ENOENT;
        case Error::access_denied: return EACCES;
        case Error::refused: return EPERM;
        case Error::read_only: return EROFS;
        case Error::disk_full: return ENOSPC;
        case Error::name_too_long: return ENAMETOOLONG;
        case Error::exists: return EEXIST;
        case Error::not_a_directory: return ENOTDIR;
        case Error::is_a_directory: return EISDIR;
        case Error::not_a_regular_file: return EINVAL;
        case Error::busy: return EBUSY;
        case Error::io_error: return EIO;
        case Error::cross_device: return EXDEV;
        case Error::unsupported: return EOPNOTSUPP;
        case Error::other: break;
    }
    return EINVAL;
}

std::string error_text(Error code, bool english, int system) {
    const auto t = [english](const char* fr, const char* en) { return std::string(english ? en : fr); };
    switch (code) {
        case Error::none: return {};
        case Error::not_found: return t("introuvable", "not found");
        case Error::access_denied: return t("accès refusé", "access denied");
        case Error::refused: return t("opération refusée par le système de fichiers", "operation refused by the file system");
        case Error::read_only: return t("volume en lecture seule", "read-only volume");
        case Error::disk_full: return t("disque plein", "disk full");
        case Error::name_too_long: return t("nom trop long pour ce volume", "name too long for this volume");
        case Error::exists: return t("un fichier de ce nom existe déjà", "a file of that name already exists");
        case Error::not_a_directory: return t("pas un dossier", "not a folder");
        case Error::is_a_directory: return t("un dossier, pas un fichier", "a folder, not a file");
        case Error::not_a_regular_file: return t("pas un fichier ordinaire", "not a regular file");
        case Error::busy: return t("ouvert par un autre programme", "held open by another program");
        case Error::io_error:
            return t("erreur d'entrée-sortie du disque (support retiré ou défectueux ?)",
                     "disk input/output error (medium removed or faulty?)");
        case Error::cross_device: return t("sur un autre volume", "on another volume");
        case Error::unsupported: return t("non pris en charge par ce volume", "not supported by this volume");
        case Error::other: break;
    }
    // Only `other` gets here, so its number is all the user has to go by: 22 gives "system error
    // 22".
    return t("erreur du système n° ", "system error ") + std::to_string(system);
}

std::string name_bytes(const std::filesystem::path& name) {
#ifdef _WIN32
    // The UTF-8 of the UTF-16 text, a lone surrogate (which no UTF-8 can hold) as U+FFFD.
    const std::wstring& w = name.native();
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
            const char32_t low = static_cast<char16_t>(w[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of a surrogate pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. The extra ++i then skips the low half, which would
                // otherwise be written again as U+FFFD.
                append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
    }
    return out;
#else
    return name.native();
#endif
}

std::filesystem::path name_path(std::string_view bytes) {
#ifdef _WIN32
    // Ill-formed UTF-8 reads as U+FFFD.
    const std::string valid = to_valid_utf8(bytes);
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
#else
    return std::filesystem::path(std::string(bytes));
#endif
}

bool is_one_name(std::string_view bytes) {
#ifdef _WIN32
    // The length is given because a string_view made from the literal alone would stop at the NUL
    // and leave it out of the set.
    constexpr std::string_view kRefused("/\\:\0", 4);
#else
    constexpr std::string_view kRefused("/\0", 2);
#endif
    return !bytes.empty() && bytes != "." && bytes != ".." && bytes.find_first_of(kRefused) == std::string_view::npos;
}

std::string error_text(const OsError& error) { return error_text(error.code, english(), error.system); }

std::string exception_text(const std::exception& e) {
    // filesystem_error derives from system_error, so it must be tested first or its path would be
    // lost from the text. Only the first path is shown, even for an operation on two.
    if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        std::string text = error_text(from_error_code(fe->code()));
        if (!fe->path1().empty()) text += " (" + file_name_text(fe->path1()) + ")";
        return text;
    }
    if (const auto* se = dynamic_cast<const std::system_error*>(&e)) return error_text(from_error_code(se->code()));
    if (dynamic_cast<const std::bad_alloc*>(&e)) return tr("mémoire insuffisante", "not enough memory");
    return std::string(tr("erreur interne (", "internal error (")) + e.what() + ")";
}

File& File::operator=(File&& other) noexcept {
    // Assigning a File to itself must not close the handle it is to keep. Otherwise the old handle
    // is closed first, and an error from that close is dropped; call close() beforehand where it
    // matters.
    if (this != &other) {
        (void)close();
        native_ = other.release();
    }
    return *this;
}

OsError File::close() {
    if (native_ == kNone) return {};
    // The handle is given up before the system call, so that even after a failed close the
    // destructor does not close the same number again, which by then could belong to another file.
    return os::close(release());
}

OsError flush_folder(const std::filesystem::path& folder) {
    OsError error;
    // The parent path of a bare file name is empty, which no system call takes as a folder; the
    // current folder is meant.
    File f = open_folder(folder.empty() ? std::filesystem::path(".") : folder, error);
    if (!f.is_open()) return error;
    return flush_folder(f.native());
}

OsError write_all(Native file, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const Count n = write(file, bytes);
        if (n.error) return n.error;
        // A write that moves nothing and reports no error would keep this loop going for ever, so
        // it counts as a device failure. No system call failed, hence the number 0.
        if (n.bytes == 0) return OsError{Error::io_error, 0};
        // A short write is no error: after 4096 of 10000 bytes, the next round starts with the
        // remaining 5904.
        bytes = bytes.subspan(n.bytes);
    }
    return {};
}

Count read_all(Native file, std::span<std::byte> buffer) {
    Count total;
    while (total.bytes < buffer.size()) {
        const Count n = read(file, buffer.subspan(total.bytes));
        // The bytes read before the failure are still counted, so the caller can use the start of
        // the buffer. A file that ends early gives fewer bytes and no error.
        if (n.error) return Count{total.bytes, n.error};
        if (n.bytes == 0) break;
        total.bytes += n.bytes;
    }
    return total;
}

}  // namespace base::os
