#include "driver/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "commands/archive_open.h"
#include "commands/convert.h"
#include "commands/extract.h"
#include "commands/list.h"
#include "commands/rewrite.h"
#include "driver/fatal_paths.h"
#include "driver/long_options.h"
#include "driver/member_form.h"
#include "driver/selection_options.h"
#include "format/member_name.h"
#include "platform/host.h"
#include "platform/pager.h"

static const char VERSION[] = "1.03";

static void print_usage_text() {
    std::printf("\nPemrix for %s Version %s\n\n", host_system_name(), VERSION);
    std::printf("Usage: %s {axevlufdmctp}[qnft][p[<pager>]] archive_file [files or directories...]\n",
                settings.program_name);
    std::printf("\n"
                "Commands:                    Options:\n"
                "  a   Append                   q   quiet\n"
                "  x,e EXtract                  n   no execute\n"
                "  v,l View/List                f   force (over write at extract)\n"
                "  u   Update                   t   files are TEXT files\n"
                "  f   Freshen                  p[<pager>]  use file pager for p command\n"
                "  d   Delete                               (use less if unspecified)\n"
                "  m   Move\n"
                "  c   re-Construct new archive\n"
                "  t   Test archive\n"
                "  p   Print to STDOUT\n");
    std::fflush(stdout);
}

void print_usage() {
    print_usage_text();
    std::exit(EXIT_FATAL);
}

// Output that did not reach its file (a full disk) is an error, reported once at the end;
// a reader that stopped early (head, a pager quit) is not.
static int finish_standard_output(int status) {
    bool flushed = std::fflush(stdout) == 0;
    // The reason is known only when this flush is the write that failed.
    int cause = flushed ? NO_CAUSE : errno;
    if (flushed && !std::ferror(stdout)) return status;
    if (stdout_reader_gone()) return status;
    show_message("Error:", cause != NO_CAUSE ? "standard output" : "standard output could not be written", cause);
    return EXIT_PROBLEM;
}

// --help, -h and --version, asked for on purpose: their answer is the output, exit 0.
static bool answer_question(const char* word) {
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        print_usage_text();
        print_long_options_help();
        std::printf("\n"
                    "A file argument of l, v, x, e, t, p and d selects the member of that name, every member\n"
                    "beneath the folder it names, or, quoted, every member whose path matches it as a shell\n"
                    "pattern (* within one folder, ** across folders, ?, [a-z]). The archive - is standard\n"
                    "input for l, v, t, x, e and p, and standard output for a and c.\n");
        return true;
    }
    if (std::strcmp(word, "--version") == 0) {
        std::printf("Pemrix %s\n", VERSION);
        return true;
    }
    return false;
}

static inline char fold_letter(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

static int set_command(char letter) {
    Settings& parsed = settings_for_parsing();
    switch (letter) {
    case 'a': parsed.command_class = CLASS_MODIFY; break;
    case 'c': parsed.command_class = CLASS_MODIFY; parsed.new_archive = 1; break;
    case 'd': parsed.command_class = CLASS_MODIFY; parsed.delete_members = 1; break;
    case 'e': parsed.command_class = CLASS_EXTRACT; break;
    case 'f':
        parsed.command_class = CLASS_MODIFY;
        parsed.update_if_newer = 1;
        parsed.freshen_only = 1;
        break;
    case 'l': parsed.command_class = CLASS_LIST; break;
    case 'm': parsed.command_class = CLASS_MODIFY; parsed.move_sources = 1; break;
    case 'p': parsed.command_class = CLASS_EXTRACT; parsed.to_stdout = 1; break;
    case 't': parsed.command_class = CLASS_EXTRACT; parsed.test_only = 1; break;
    case 'u': parsed.command_class = CLASS_MODIFY; parsed.update_if_newer = 1; break;
    case 'v': parsed.command_class = CLASS_LIST; parsed.verbose_list = 1; break;
    case 'x': parsed.command_class = CLASS_EXTRACT; break;
    default: return 0;
    }
    return 1;
}

int parse_letters(const char* letters, char* bad_option) {
    if (!set_command(fold_letter(letters[0]))) return LETTERS_NO_COMMAND;
    Settings& parsed = settings_for_parsing();
    for (const char* c = letters + 1; *c != '\0'; ++c) {
        switch (fold_letter(*c)) {
        case 'q': parsed.quiet = 1; break;
        case 'n': parsed.noexec = 1; break;
        case 'f': parsed.force = 1; break;
        case 't': parsed.text_mode = 1; break;
        case 'p':
            if (c[1] != '\0') {
                // The rest of the word names the pager; a longer one than the record
                // holds is cut to its 255 characters.
                std::strncpy(parsed.pager_command, c + 1, PATH_BUFFER_SIZE - 1);
                parsed.pager_command[PATH_BUFFER_SIZE - 1] = '\0';
                return LETTERS_OK;
            }
            std::strcpy(parsed.pager_command, "less");
            break;
        default:
            if (bad_option != nullptr) *bad_option = *c;
            return LETTERS_BAD_OPTION;
        }
    }
    return LETTERS_OK;
}

// What is wrong with a letters word, on standard error before the usage text.
[[noreturn]] static void usage_after(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", settings.program_name, on_stderr(problem.c_str()).c_str());
    std::fflush(stderr);
    print_usage();
}

// The letters word into the settings, or the end of the run: the usage text after the
// problem for a word without a command, the message for an unknown option. No archive
// command starts with a dash, so a dash before a whole valid word (the tar and zip habit:
// -x) is passed over; a letter of such a word that is no option (tar's -xvf) is named.
static void take_letters(const char* word) {
    char bad_option = 0;
    int parsed = parse_letters(word, &bad_option);
    if (parsed == LETTERS_NO_COMMAND && word[0] == '-' && word[1] != '-' && word[1] != '\0') {
        parsed = parse_letters(word + 1, &bad_option);
        if (parsed == LETTERS_NO_COMMAND) usage_after(std::string("unknown command '") + word[1] + "'");
        if (parsed == LETTERS_BAD_OPTION) {
            usage_after(std::string("unknown option '") + bad_option + "' in '" + word +
                        "' (the option letters are q, n, f, t and p)");
        }
    }
    if (parsed == LETTERS_NO_COMMAND) {
        if (word[0] == '\0') usage_after("empty command word");
        if (word[0] == '-' && word[1] == '-') usage_after(std::string("unknown option '") + word + "'");
        if (word[0] == '-') usage_after("unknown command '-'");
        usage_after(std::string("unknown command '") + word[0] + "'");
    }
    if (parsed == LETTERS_BAD_OPTION) {
        char text[32];
        std::snprintf(text, sizeof text, "unknown option '%c'.", bad_option);
        show_message("Error:", text, NO_CAUSE);
        std::exit(EXIT_FATAL);
    }
}

int run_program(int argc, char** argv) {
    reset_settings();
    Settings& parsed = settings_for_parsing();
    parsed.program_name = argv[0];
    install_fatal_paths();
    ignore_broken_pipe_signal();
    parsed.stdout_terminal = (uint8_t)stdout_is_terminal();
    parsed.stderr_terminal = (uint8_t)stderr_is_terminal();
    // Long options stand before the command word; the words after them are read as the
    // whole command line was before long options existed.
    CommandWords words;
    int first = take_long_options(argc, argv, 1, &words);
    if (argc - first >= 1 && answer_question(argv[first])) return finish_standard_output(EXIT_DONE);
    settle_member_form();
    if (argc - first < 2) print_usage();
    take_letters(argv[first]);
    if (settings.json_list && settings.command_class != CLASS_LIST) {
        show_message("Error:", "--json goes with the commands l and v", NO_CAUSE);
        std::exit(EXIT_FATAL);
    }
    parsed.archive_name = argv[first + 1];
    parsed.file_args = argv + first + 2;
    parsed.file_arg_count = argc - first - 2;
    check_selection_options();
    add_names_from_file(&words);
    sort_file_args();
    // A conversion rewrites the archive of a name in place; "-" is never a file's name.
    if (settings.command_class == CLASS_MODIFY && converting_archive() &&
        is_standard_stream_name(settings.archive_name)) {
        show_message("Error:", "the archive - cannot be converted: name the archive's file", NO_CAUSE);
        std::exit(EXIT_FATAL);
    }
    // Every command reads member names; an encoding that cannot be used ends the run first.
    if (const char* encoding = unknown_name_encoding()) {
        std::string text = std::string("unknown name encoding \"") + encoding + "\" in " + NAME_ENCODING_VARIABLE;
        show_message("Error:", text.c_str(), NO_CAUSE);
        std::exit(EXIT_FATAL);
    }
    // A rewrite of the archive "-" writes the archive to standard output and its lines to
    // standard error instead: the names it shows are shown as standard error takes them.
    if (settings.command_class == CLASS_MODIFY && is_standard_stream_name(settings.archive_name) &&
        settings.file_arg_count > 0) {
        parsed.stdout_terminal = parsed.stderr_terminal;
    }
    switch (settings.command_class) {
    case CLASS_EXTRACT: extract_archive(); break;
    case CLASS_MODIFY: rewrite_archive(); break;
    case CLASS_LIST: list_archive(); break;
    }
    return finish_standard_output(problem_reported() ? EXIT_PROBLEM : EXIT_DONE);
}
