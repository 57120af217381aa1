#include "commands/rewrite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "commands/archive_open.h"
#include "commands/convert.h"
#include "commands/moved_files.h"
#include "commands/rewrite_merge.h"
#include "format/naming.h"
#include "platform/host.h"
#include "platform/pending_file.h"
#include "platform/writer_lock.h"

// An archive that exists but cannot be read must not be taken for a new one: the new
// archive would be put in its place. Only a missing file is a new archive.
static void stop_unless_missing(const char* name, int cause) {
    if (cause != ENOENT) fatal_error(name, cause);
}

// A pipe, device or socket under the archive's name (or the name it completes to) is not
// an archive to rewrite: opening a pipe would wait for a writer, and the new archive would
// take the place of a device (as root, /dev/null).
static void stop_unless_regular(const char* name) {
    char completed[PATH_BUFFER_SIZE];
    FileStatus status;
    if (!file_status(name, &status) && complete_archive_name(completed, name)) {
        name = completed;
        file_status(name, &status);
    }
    if (!status.exists || status.is_regular || status.is_directory) return;
    std::string text = std::string(name) + " - not a regular file: not changed";
    fatal_error(text.c_str(), NO_CAUSE);
}

// Opens the old archive, completing its name with ".lzh" when the name as given cannot be
// opened; nullptr when there is none (the archive is new, under the name settled here).
static FILE* open_old_archive(RewriteNames* names) {
    stop_unless_regular(names->archive_name);
    OpenedStream opened =
        open_archive_completing(names->archive_name, names->completed_archive_name, &names->archive_name);
    FILE* old_archive = opened.stream;
    if (old_archive == nullptr) stop_unless_missing(names->archive_name, opened.cause);
    // c builds the archive anew, whatever the file held.
    else if (!settings.new_archive) old_archive = refuse_foreign_archive(old_archive, names->archive_name);
    return old_archive;
}

static void stop_name_too_long(const char* name) {
    fatal_error(name, ENAMETOOLONG);
}

void write_end_marker(FILE* new_archive) {
    if (std::fputc(0, new_archive) == EOF) write_failure(errno);
}

// The directory handles and the files of one rewrite.
namespace {

struct Commit {
    int target_directory = -1;   // holds the archive's target
    int temp_directory = -1;     // holds the temporary archive (TMP, or the target's directory)
    const char* target_leaf = "";
    PendingFile temp{};          // the new archive as the merge writes it
    PendingFile beside{};        // its copy beside the archive, when TMP is elsewhere
    PendingFile* result = nullptr;  // the one that gets the name
    // The temporary archive's stream buffer. It outlives the stream, which is closed before
    // the rewrite ends; a fatal exit flushes the stream while the rewrite is still running.
    std::unique_ptr<char[]> block;
};

}  // namespace

// One rewrite: its names and its files.
struct Rewrite {
    RewriteNames names{};
    Commit commit;
};

namespace {

// The longest a rewrite waits for another one on the same archive, in seconds; the
// environment variable PEMRIX_LOCK_TIMEOUT sets another.
constexpr int DEFAULT_LOCK_TIMEOUT = 300;

int lock_timeout() {
    const char* value = environment_value("PEMRIX_LOCK_TIMEOUT");
    if (value == nullptr || value[0] < '0' || value[0] > '9') return DEFAULT_LOCK_TIMEOUT;
    // A number too large for the count waits as long as the count can say (strtoll stops
    // at its own limit).
    long long seconds = std::strtoll(value, nullptr, 10);
    return seconds > INT_MAX ? INT_MAX : (int)seconds;
}

// context: the archive's name.
void say_waiting(const void* context) {
    std::fprintf(stderr, "%s %s: waiting for another run that is changing it\n", settings.program_name,
                 on_stderr(static_cast<const char*>(context)).c_str());
    std::fflush(stderr);
}

void take_lock(const char* archive_name, Locking locking) {
    if (locking.result == LOCK_TAKEN) return;
    if (locking.result == LOCK_TIMED_OUT) {
        int timeout = lock_timeout();
        std::string text = std::string(archive_name) + " - another run is still changing it after " +
                           std::to_string(timeout) + (timeout == 1 ? " second" : " seconds");
        fatal_error(text.c_str(), NO_CAUSE);
    }
    fatal_error(archive_name, locking.cause);
}

// The directory part of path ("" for a bare name) into directory, and the last component.
const char* split_directory(const char* path, std::string* directory) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        directory->clear();
        return path;
    }
    directory->assign(path, (size_t)(slash - path + 1));
    return slash + 1;
}

// The name the archive stands for, through any symbolic links, and its directory.
void find_target(Rewrite* run) {
    Outcome followed = final_target(run->names.archive_name, run->names.target_name, sizeof run->names.target_name);
    if (followed.failed()) fatal_error(run->names.archive_name, followed.cause);
    std::string directory;
    run->commit.target_leaf = split_directory(run->names.target_name, &directory);
    directory_close(run->commit.target_directory);
    OpenedHandle opened = directory_open(directory.c_str());
    run->commit.target_directory = opened.handle;
    // Option n only reports: a directory that is not there changes nothing it says.
    if (opened.handle < 0 && !settings.noexec) fatal_error(directory.empty() ? "." : directory.c_str(), opened.cause);
}

}  // namespace

// Opens the old archive and, unless the run only reports, takes the writer's lock: on the
// archive's file when it exists, else on its directory. A lock taken on a file that a
// finished writer has since replaced by its new archive is taken again on the new one, and
// a directory lock on a name that meanwhile became an archive gives way to the archive's.
static FILE* open_and_lock_old_archive(Rewrite* run) {
    for (;;) {
        FILE* old_archive = open_old_archive(&run->names);
        const char* archive_name = run->names.archive_name;
        find_target(run);
        if (settings.noexec) return old_archive;
        if (old_archive != nullptr) {
            take_lock(archive_name, lock_stream(old_archive, lock_timeout(), say_waiting, archive_name));
            if (stream_is_at(old_archive, run->names.target_name) != 0) return old_archive;
            std::fclose(old_archive);
            continue;
        }
        Locking locking = lock_directory(run->commit.target_directory, lock_timeout(), say_waiting, archive_name);
        take_lock(archive_name, locking);
        FileStatus status;
        if (!file_status(run->names.target_name, &status)) return nullptr;
    }
}

constexpr size_t TEMP_ARCHIVE_BUFFER = 1 << 20;

// Creates the temporary archive in TMP (or beside the archive) and names it for the
// messages: its temporary name where it has one, else the directory in TMP or the
// archive it becomes.
static FILE* create_temp_archive(Rewrite* run) {
    make_temp_archive_name(run->names.temp_archive_path);
    std::string directory;
    split_directory(run->names.temp_archive_path, &directory);
    bool in_tmp = !directory.empty();
    OpenedHandle opened = in_tmp ? directory_open(directory.c_str()) : OpenedHandle{run->commit.target_directory, 0};
    run->commit.temp_directory = opened.handle;
    if (opened.handle < 0) fatal_error(directory.c_str(), opened.cause);
    if (in_tmp && directory.size() > 1) directory.pop_back();
    if (!in_tmp) split_directory(run->names.target_name, &directory);
    Outcome created = pending_create(&run->commit.temp, run->commit.temp_directory, 0600);
    if (created.failed()) fatal_error(in_tmp ? directory.c_str() : run->names.new_archive_name, created.cause);
    std::string shown = run->commit.temp.name[0] != '\0' ? directory + (directory.empty() || directory.back() == '/' ? "" : "/") + run->commit.temp.name
                        : in_tmp                   ? directory
                                                   : std::string(run->names.new_archive_name);
    std::snprintf(run->names.temp_archive_path, sizeof run->names.temp_archive_path, "%s", shown.c_str());
    run->names.temp_named = run->commit.temp.name[0] != '\0';
    run->commit.result = &run->commit.temp;
    // Members go out in blocks of a mebibyte, not a call or two each.
    run->commit.block.reset(new (std::nothrow) char[TEMP_ARCHIVE_BUFFER]);
    if (run->commit.block) std::setvbuf(run->commit.temp.stream, run->commit.block.get(), _IOFBF, TEMP_ARCHIVE_BUFFER);
    return run->commit.temp.stream;
}

// Permission bits for the new archive: those of the previous archive, or what a new file
// gets (the temporary file itself is created private); set-id and sticky bits are not carried over.
static unsigned new_archive_permissions(const Rewrite* run, bool existed) {
    FileStatus status;
    if (existed && file_status(run->names.target_name, &status)) return status.mode & 0777u;
    return default_permissions();
}

// The new archive gets the previous one's owner and group where the process may give them
// (root rewriting another user's archive), then its permission bits.
static Outcome take_over_attributes(const Rewrite* run, FILE* stream, bool existed, unsigned permissions) {
    // Where the owner cannot be given, the archive is the running user's.
    if (existed) (void)copy_stream_owner(stream, run->names.target_name);
    return set_stream_permissions(stream, permissions);
}

// A new archive that holds exactly the bytes of the old one changes nothing: the archive
// and its backup are left alone (a backup made now would replace the only copy of the
// version before, with a copy of this one). A self-extracting archive always becomes a new
// ".lzh" file.
static bool changes_nothing(Rewrite* run, bool existed, bool lzh_name) {
    if (!existed || lzh_name) return false;
    return pending_same_as(&run->commit.temp, run->commit.target_directory, run->commit.target_leaf) == 1;
}

// Drops the temporary archive of a rewrite that changes nothing.
static void drop_temp_archive(Rewrite* run) {
    // Nothing was kept in it.
    (void)pending_close(&run->commit.temp);
    run->names.temp_named = 0;
}

// Forces the complete temporary archive to the disk before anything is renamed.
static void finish_temp_archive(Rewrite* run, FILE* new_archive, bool existed, unsigned permissions) {
    Outcome finished = take_over_attributes(run, new_archive, existed, permissions);
    if (!finished.failed()) finished = pending_sync(&run->commit.temp);
    if (finished.failed()) write_failure(finished.cause);
}

// The temporary archive lies on another file system than the archive: it is copied into
// a new file beside the archive, which then takes the archive's name. Nothing has been
// renamed yet, so a failure leaves the previous archive and its backup as they were.
static void copy_beside_archive(Rewrite* run, bool existed, unsigned permissions) {
    std::printf("Copying temp to archive ... ");
    std::fflush(stdout);
    const char* destination = run->names.new_archive_name;
    Outcome copied = pending_create(&run->commit.beside, run->commit.target_directory, 0600);
    if (copied.failed()) fatal_error(destination, copied.cause);
    int failed_source = 0;
    copied = pending_copy(&run->commit.temp, &run->commit.beside, &failed_source);
    if (!copied.failed()) copied = take_over_attributes(run, run->commit.beside.stream, existed, permissions);
    if (!copied.failed()) copied = pending_sync(&run->commit.beside);
    if (copied.failed()) {
        (void)pending_close(&run->commit.beside);
        fatal_error(failed_source ? run->names.temp_archive_path : destination, copied.cause);
    }
    // Its bytes are in the copy.
    (void)pending_close(&run->commit.temp);
    run->names.temp_named = 0;
    run->commit.result = &run->commit.beside;
    std::printf("\b\b\b\b   \b\b\b\b.\n");
}

// Keeps the previous archive under its backup name as a second name of the same file (a
// copy where the file system has no such links); an older backup is replaced only by this
// step, when the new archive is complete. An archive whose own name is its backup name
// gets no backup: the new archive replaces it in one step.
static void make_backup(Rewrite* run) {
    if (std::strcmp(run->names.backup_name, run->names.target_name) == 0 ||
        same_file(run->names.backup_name, run->names.target_name)) {
        return;
    }
    std::string directory;
    const char* backup_leaf = split_directory(run->names.backup_name, &directory);
    Outcome kept = link_name(run->commit.target_directory, run->commit.target_leaf, backup_leaf, 1);
    if (kept.failed()) kept = copy_to_name(run->commit.target_directory, run->commit.target_leaf, backup_leaf);
    if (kept.failed()) fatal_error(run->names.backup_name, kept.cause);
    run->names.backup_made = 1;
}

// Gives the new archive its name: over the previous archive in one step, or as a new name
// that no other run has taken meanwhile. A self-extracting archive lives on as the backup
// only. The error code of forcing the names to disk (0 when they were): after a failure a
// power loss may still bring back the previous archive.
static int put_new_archive_in_place(Rewrite* run, bool existed, bool lzh_name, unsigned permissions) {
    std::string directory;
    const char* leaf = split_directory(run->names.new_archive_name, &directory);
    int replace = existed || lzh_name;
    Outcome named = pending_commit(run->commit.result, run->commit.target_directory, leaf, replace);
    if (named.failed()) {
        if (named.cause != EXDEV || run->commit.result != &run->commit.temp) {
            fatal_error(run->names.new_archive_name, named.cause);
        }
        // The same directory tree on two mounts: copied after all.
        copy_beside_archive(run, existed, permissions);
        named = pending_commit(run->commit.result, run->commit.target_directory, leaf, replace);
        if (named.failed()) fatal_error(run->names.new_archive_name, named.cause);
    }
    run->names.temp_named = 0;
    // The backup holds the self-extracting archive; a name left over is no harm.
    if (lzh_name && run->names.backup_made) (void)unlink_name(run->commit.target_directory, run->commit.target_leaf);
    Outcome synced = directory_sync(run->commit.target_directory);
    // Both are complete on disk: a failed close loses nothing.
    (void)pending_close(run->commit.result);
    if (run->commit.result != &run->commit.temp) (void)pending_close(&run->commit.temp);
    return synced.cause;
}

// The commit is not safe on disk: the run reports it, and m erases nothing, since after a
// power loss the sources might be all that is left of the new members.
static void report_unsynced(const Rewrite* run, int cause) {
    std::string text = std::string(run->names.new_archive_name) +
                       " - could not be forced to disk, a power loss may undo the change" +
                       (settings.move_sources ? "; nothing is erased" : "");
    show_message("Error:", text.c_str(), cause);
}

// The archive "-" of a and c: the new archive is built in a scratch file (each member's
// header is written again once its data is complete) and then copied to standard output,
// which the run's messages and progress lines leave for standard error. There is no old
// archive, no lock and no backup.
static void rewrite_to_standard_output() {
    if (stdout_is_terminal()) fatal_error("- - standard output is a terminal: no archive is written there", NO_CAUSE);
    OpenedHandle diverted = divert_standard_output();
    if (diverted.handle < 0) fatal_error("standard output", diverted.cause);
    int archive_out = diverted.handle;
    FILE* new_archive = nullptr;
    RewriteNames names{};
    names.archive_name = settings.archive_name;
    std::snprintf(names.temp_archive_path, sizeof names.temp_archive_path, "%s", "temporary file");
    if (!settings.noexec) {
        OpenedStream scratch = open_scratch_file();
        if (scratch.stream == nullptr) fatal_error(names.temp_archive_path, scratch.cause);
        new_archive = scratch.stream;
    }
    MovedFiles moved;
    merge_archive(nullptr, std::vector<OldMember>(), new_archive, names, &moved);
    if (new_archive == nullptr) return;
    NamedFiles writing(nullptr, names.temp_archive_path);
    write_end_marker(new_archive);
    if (std::fflush(new_archive) != 0) write_failure(errno);
    std::rewind(new_archive);
    NamedFiles reading(names.temp_archive_path, nullptr);
    std::vector<char> block(1 << 16);
    for (;;) {
        size_t got = std::fread(block.data(), 1, block.size(), new_archive);
        if (got == 0 && std::ferror(new_archive)) read_failure(errno);
        if (got == 0) break;
        Outcome written = write_all(archive_out, block.data(), got);
        if (written.failed()) fatal_error("standard output", written.cause);
    }
    std::fclose(new_archive);
    Outcome closed = close_handle(archive_out);
    if (closed.failed()) fatal_error("standard output", closed.cause);
}

void rewrite_archive() {
    bool converting = converting_archive();
    if (settings.file_arg_count == 0 && !converting) return;
    if (is_standard_stream_name(settings.archive_name) && !converting) {
        rewrite_to_standard_output();
        return;
    }
    Rewrite run;
    run.names.archive_name = settings.archive_name;
    FILE* old_archive = open_and_lock_old_archive(&run);
    bool existed = old_archive != nullptr;
    if (converting && old_archive == nullptr) {
        std::string text = std::string(run.names.archive_name) + " - no archive to convert";
        show_message("Error:", text.c_str(), NO_CAUSE);
        return;
    }
    if (settings.new_archive && old_archive != nullptr && !converting) {
        std::fclose(old_archive);
        old_archive = nullptr;
    }
    const char* target = run.names.target_name;
    if (std::strlen(target) >= (size_t)PATH_BUFFER_SIZE) stop_name_too_long(run.names.archive_name);
    std::strcpy(run.names.new_archive_name, target);
    bool lzh_name = false;
    if (old_archive != nullptr && is_self_extracting_name(run.names.archive_name)) {
        skip_program_code(old_archive, run.names.archive_name);
        if (!make_lzh_name(run.names.new_archive_name, target)) stop_name_too_long(run.names.archive_name);
        lzh_name = true;
        // The rewritten archive would take the name of a file that is already there.
        FileStatus status;
        if (file_status(run.names.new_archive_name, &status)) {
            std::string text = std::string(run.names.new_archive_name) + " - exists; the rewrite of " +
                               run.names.archive_name + " would replace it, so neither is changed";
            show_message("Error:", text.c_str(), NO_CAUSE);
            std::fclose(old_archive);
            return;
        }
    }
    if (!make_backup_name(run.names.backup_name, target)) stop_name_too_long(run.names.archive_name);
    run.names.backup_made = 0;
    // The members are known before anything is written, so an archive whose later members
    // could not be carried over is left as it is.
    std::vector<OldMember> old_members;
    MovedFiles moved;  // what m may erase once the new archive is in place
    NamedFiles reading_old(run.names.archive_name, nullptr);
    bool old_is_exact = false;
    if (old_archive != nullptr &&
        !index_old_archive(old_archive, run.names.archive_name, &old_members, &old_is_exact)) {
        std::fclose(old_archive);
        return;
    }

    FILE* new_archive = settings.noexec ? nullptr : create_temp_archive(&run);
    NamedFiles writing_new(run.names.archive_name, run.names.temp_archive_path);

    bool unchanged = false;  // known to change nothing without a look at the new archive
    if (converting) {
        bool converted = convert_archive(old_archive, old_members, new_archive, run.names);
        if (!converted) {
            // The archive stays as it was.
            std::fclose(old_archive);
            if (new_archive != nullptr) drop_temp_archive(&run);
            return;
        }
    } else {
        // A self-extracting archive always becomes a new ".lzh" file.
        unchanged = merge_archive(old_archive, old_members, new_archive, run.names, &moved,
                                  old_is_exact && existed && !lzh_name);
    }
    if (old_archive != nullptr) std::fclose(old_archive);

    if (!settings.noexec && !unchanged) {
        write_end_marker(new_archive);
        // A failed write is reported here: a second flush would not see it again. Every
        // write before reports its own failure at once, so an error flag without a failed
        // flush can only be an output error.
        int flush_cause = std::fflush(new_archive) != 0 ? errno : NO_CAUSE;
        if (flush_cause != NO_CAUSE) write_failure(flush_cause);
        if (std::ferror(new_archive)) write_failure(EIO);
    }
    bool committed = true;
    if (!settings.noexec && (unchanged || changes_nothing(&run, existed, lzh_name))) {
        drop_temp_archive(&run);
    } else if (!settings.noexec) {
        unsigned permissions = new_archive_permissions(&run, existed);
        finish_temp_archive(&run, new_archive, existed, permissions);
        if (!same_file_system(run.commit.temp_directory, run.commit.target_directory)) {
            copy_beside_archive(&run, existed, permissions);
        }
        // From the backup until the new archive has its name an interruption waits, so
        // the backup never changes without the archive changing too.
        hold_interrupts(1);
        if (existed) make_backup(&run);
        if (!settings.quiet && lzh_name) {
            std::printf("New Archive File is \"%s\"\n", on_stdout(run.names.new_archive_name).c_str());
        }
        int unsynced = put_new_archive_in_place(&run, existed, lzh_name, permissions);
        committed = unsynced == 0;
        hold_interrupts(0);
        if (!committed) report_unsynced(&run, unsynced);
    } else if (!settings.quiet && lzh_name) {
        std::printf("New Archive File is \"%s\"\n", on_stdout(run.names.new_archive_name).c_str());
    }

    if (settings.move_sources && committed) {
        if (!settings.quiet && !settings.noexec) std::printf("Erasing...\n");
        erase_sources(run.names, &moved);
    }
}
