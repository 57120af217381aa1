#include "commands/rewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/settings.h"
#include "commands/archive_open.h"
#include "commands/member_coding.h"
#include "commands/rewrite_merge.h"
#include "format/naming.h"
#include "platform/host.h"
#include "select/merge_order.h"

RewriteNames rewrite_names;

// An archive that exists but cannot be read must not be taken for a new one: the new
// archive would be put in its place. Only a missing file is a new archive.
static void stop_unless_missing(const char* name) {
    if (errno != ENOENT) fatal_error(name);
}

// Opens the old archive, completing its name with ".lzh" when the name as given cannot be
// opened; nullptr when there is none (the archive is new, under the name settled here).
static FILE* open_old_archive() {
    FILE* old_archive = open_archive_completing();
    if (old_archive == nullptr) stop_unless_missing(settings.archive_name);
    return old_archive;
}

static void stop_name_too_long(const char* name) {
    errno = ENAMETOOLONG;
    fatal_error(name);
}

void write_end_marker(FILE* new_archive) {
    if (std::fputc(0, new_archive) == EOF) write_failure();
}

// Puts the previous archive back when the new one could not be copied into place: the
// file being written goes, and the backup gets the archive's name again. name is the file
// the message names.
[[noreturn]] static void copy_failed(const char* name, const char* written, int source, int destination,
                                     bool destination_made) {
    int error_code = errno;
    if (source >= 0) raw_close(source);
    if (destination >= 0) raw_close(destination);
    if (destination_made) delete_file(written);
    if (rewrite_names.backup_made && rename_file(rewrite_names.backup_name, settings.archive_name) == 0) {
        rewrite_names.backup_made = 0;
    }
    errno = error_code;
    fatal_error(name);
}

// Copies source onto the file written; failures of that file name destination.
static void copy_file_onto(const char* source, const char* written, const char* destination) {
    std::printf("Copying temp to archive ... ");
    std::fflush(stdout);
    int in = raw_open_read(source);
    if (in < 0) copy_failed(source, written, -1, -1, false);
    int out = raw_create(written, 0600);
    if (out < 0) copy_failed(destination, written, in, -1, false);
    uint8_t* buffer = copy_buffer();
    for (;;) {
        long got = raw_read(in, buffer, COPY_CHUNK);
        if (got < 0) copy_failed(source, written, in, out, true);
        if (got == 0) break;
        // A short write is followed by one for the rest, so a failure comes with its reason.
        for (long done = 0; done < got;) {
            long written_now = raw_write(out, buffer + done, (unsigned long)(got - done));
            if (written_now <= 0) copy_failed(destination, written, in, out, true);
            done += written_now;
        }
    }
    if (raw_sync(out) != 0) copy_failed(destination, written, in, out, true);
    raw_close(in);
    if (raw_close(out) != 0) copy_failed(destination, written, -1, -1, true);
    std::printf("\b\b\b\b   \b\b\b\b.\n");
}

void copy_temp_to_archive(const char* source, const char* destination) {
    copy_file_onto(source, destination, destination);
}

// When no backup was made, the archive's place holds the only copy of the previous
// archive: the new one is copied into a fresh file beside it and then renamed over it, so
// a copy that fails leaves the previous archive whole.
static void copy_beside_archive() {
    const char* name = rewrite_names.new_archive_name;
    size_t directory_length = 0;
    for (size_t i = 0; name[i] != '\0'; ++i) {
        if (name[i] == '/' || name[i] == '\\') directory_length = i + 1;
    }
    char beside[PATH_BUFFER_SIZE + 16];
    std::memcpy(beside, name, directory_length);
    std::strcpy(beside + directory_length, "lhXXXXXX");
    char host[HOST_PATH_SIZE];
    host_path(beside, host);
    FILE* made = create_temp_file(host);
    if (made == nullptr) fatal_error(name);
    std::fclose(made);
    copy_file_onto(settings.temp_archive_path, host, name);
    if (rename_file(host, name) != 0) copy_failed(name, host, -1, -1, true);
}

// Permission bits for the new archive: those of the previous archive, or what a new file
// gets (the temporary file itself is created private); set-id and sticky bits are not carried over.
static unsigned new_archive_permissions(bool existed) {
    FileStatus status;
    if (existed && file_status(settings.archive_name, &status)) return status.mode & 0777u;
    return default_permissions();
}

// Ends the temporary archive and makes it durable before the previous archive is touched.
static void finish_temp_archive(FILE* new_archive, unsigned permissions) {
    settings.writing_name = settings.temp_archive_path;
    write_end_marker(new_archive);
    if (set_stream_permissions(new_archive, permissions) != 0) write_failure();
    if (sync_stream(new_archive) != 0) write_failure();
    if (std::fclose(new_archive) != 0) write_failure();
}

// Keeps the previous archive under its backup name (an older backup goes). An archive
// whose own name is its backup name gets no backup: the rename of the new archive
// replaces it in one step.
static void make_backup() {
    if (std::strcmp(rewrite_names.backup_name, settings.archive_name) == 0 ||
        same_file(rewrite_names.backup_name, settings.archive_name)) {
        return;
    }
    delete_file(rewrite_names.backup_name);
    errno = 0;
    if (rename_file(settings.archive_name, rewrite_names.backup_name) != 0) fatal_error(settings.archive_name);
    rewrite_names.backup_made = 1;
}

// existed: the previous archive is in the archive's place unless a backup was made.
static void put_new_archive_in_place(bool existed) {
    if (rename_file(settings.temp_archive_path, rewrite_names.new_archive_name) == 0) return;
    FileStatus status;
    if (!file_status(settings.temp_archive_path, &status)) fatal_error(settings.temp_archive_path);
    errno = 0;
    if (existed && !rewrite_names.backup_made) {
        copy_beside_archive();
    } else {
        copy_temp_to_archive(settings.temp_archive_path, rewrite_names.new_archive_name);
    }
    delete_file(settings.temp_archive_path);
    errno = 0;
}

void rewrite_archive() {
    if (settings.file_arg_count == 0) return;
    make_temp_archive_name();
    FILE* old_archive = open_old_archive();
    bool existed = old_archive != nullptr;
    if (settings.new_archive && old_archive != nullptr) {
        std::fclose(old_archive);
        old_archive = nullptr;
    }
    if (std::strlen(settings.archive_name) >= (size_t)PATH_BUFFER_SIZE) stop_name_too_long(settings.archive_name);
    std::strcpy(rewrite_names.new_archive_name, settings.archive_name);
    bool lzh_name = false;
    if (old_archive != nullptr && is_self_extracting_name(settings.archive_name)) {
        skip_program_code(old_archive);
        if (!make_lzh_name(rewrite_names.new_archive_name, settings.archive_name)) {
            stop_name_too_long(settings.archive_name);
        }
        lzh_name = true;
    }
    if (!make_backup_name(rewrite_names.backup_name, settings.archive_name)) stop_name_too_long(settings.archive_name);
    rewrite_names.backup_made = 0;
    errno = 0;

    FILE* new_archive = nullptr;
    if (!settings.noexec) {
        // The file exists from here on; an interruption cannot come between its creation
        // and the flag that has the fatal path remove it.
        hold_interrupts(1);
        new_archive = create_temp_file(settings.temp_archive_path);
        if (new_archive == nullptr) fatal_error(settings.temp_archive_path);
        settings.temp_archive_active = 1;
        hold_interrupts(0);
    }

    // The arguments meet the members in archive order; file_args keeps the order by name,
    // in which m erases them. Under d the arguments are member names, not paths: no
    // file-system order applies.
    char** merge_order = settings.file_args;
    if (!settings.delete_members) {
        merge_order = static_cast<char**>(std::malloc(sizeof(char*) * (size_t)settings.file_arg_count));
        if (merge_order == nullptr) fatal_error("not enough memory");
        std::memcpy(merge_order, settings.file_args, sizeof(char*) * (size_t)settings.file_arg_count);
        sort_for_merge(settings.file_arg_count, merge_order);
    }
    for (int i = 0; i < settings.file_arg_count; ++i) {
        old_archive = merge_argument(merge_order[i], old_archive, new_archive);
    }
    if (merge_order != settings.file_args) std::free(merge_order);
    if (old_archive != nullptr) copy_remaining_members(old_archive, new_archive);
    if (!settings.noexec) finish_temp_archive(new_archive, new_archive_permissions(existed));

    // From the backup rename until the new archive is in place, an interruption waits, so
    // the archive's name is never left without an archive by it.
    if (!settings.noexec) hold_interrupts(1);
    if (!settings.noexec && existed) make_backup();
    if (!settings.quiet && lzh_name) std::printf("New Archive File is \"%s\"\n", rewrite_names.new_archive_name);
    if (!settings.noexec) put_new_archive_in_place(existed);
    settings.temp_archive_active = 0;
    if (!settings.noexec) hold_interrupts(0);

    if (settings.move_sources) {
        if (!settings.quiet && !settings.noexec) std::printf("Erasing...\n");
        for (int i = 0; i < settings.file_arg_count; ++i) erase_source(settings.file_args[i]);
    }
}
