// A stand-in for libFuzzer's main where its runtime does not exist (the
// aarch64 and Windows cross builds, run under qemu-aarch64 and Wine): runs
// a harness's LLVMFuzzerTestOneInput on every file of a seed corpus, then
// on a fixed number of inputs made by mutating those seeds with a seeded
// generator, so that every run tries the same inputs.  It has no coverage
// feedback: it replays and perturbs, it does not search.
//
//   HARNESS_replay CORPUS_DIRECTORY RANDOM_INPUTS MAX_LENGTH [SEED]
//
// A harness reports a fault by trapping (or through a sanitizer); the
// input that was running is then written to HARNESS_replay-crash-SEED in
// the working directory before the signal takes its course.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

// Windows opens files as text unless told otherwise.
#if defined(O_BINARY)
constexpr int binary_mode = O_BINARY;
#else
constexpr int binary_mode = 0;
#endif

// The input under test, for the fatal-signal handler.
const Input *running = nullptr;
std::string crash_path;
std::string crash_message;  // made beforehand: the handler cannot format

extern "C" void
save_running_input(int signal_number)
{
    // Only async-signal-safe calls from here on.
    if (running != nullptr) {
        const int fd = open(crash_path.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | binary_mode, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, running->data(), running->size());
            (void)ignored;
            close(fd);
            ignored = write(STDERR_FILENO, crash_message.data(),
                            crash_message.size());
        }
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void
run(const Input &input)
{
    running = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    running = nullptr;
}

// Listed with <dirent.h> rather than std::filesystem, whose paths are wide
// strings on Windows: MinGW-w64's C++ library converts them with a locale
// facet built for the older C runtime, which a program linked against the
// Universal C Runtime does not find.
std::vector<Input>
read_corpus(const std::string &directory)
{
    std::vector<std::string> files;
    if (DIR *listing = opendir(directory.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            const std::string file = directory + "/" + entry->d_name;
            struct stat status;
            if (stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                files.push_back(file);
            }
        }
        closedir(listing);
    }
    // Directory order differs between file systems; the run must not.
    std::sort(files.begin(), files.end());
    std::vector<Input> corpus;
    for (const auto &file : files) {
        std::ifstream stream(file, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(stream),
                            std::istreambuf_iterator<char>());
    }
    return corpus;
}

// Values that sit on the edges of 32-bit arithmetic and of small sizes,
// written little-endian over four bytes of the input.
constexpr std::uint32_t interesting_words[] = {
    0,          1,          2,          3,          4,          7,
    8,          15,         16,         255,        256,        0x7fff,
    0x8000,     0xffff,     0x10000,    0x7fffffff, 0x80000000, 0x80000001,
    0xfffffffe, 0xffffffff, 0x3fffffff, 0x40000000, 0xc0000000,
};

// One to four of the byte-level mutations libFuzzer also makes.  Half of
// the positions fall in the first 64 bytes, where both harnesses keep the
// bytes that steer them (the kernel harness's arguments and lengths).
Input
mutate(Input input, std::mt19937_64 &random, std::size_t max_length)
{
    auto below = [&random](std::size_t n) {
        return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
    };
    auto position = [&](std::size_t size) {
        return random() % 2 ? below(std::min<std::size_t>(size, 64))
                            : below(size);
    };
    const int count = 1 + static_cast<int>(below(4));
    for (int m = 0; m < count; ++m) {
        switch (below(7)) {
        case 0:  // a random byte
            if (!input.empty()) {
                input[position(input.size())] =
                    static_cast<std::uint8_t>(random());
            }
            break;
        case 1:  // one bit flipped
            if (!input.empty()) {
                input[position(input.size())] ^=
                    static_cast<std::uint8_t>(1u << below(8));
            }
            break;
        case 2:  // a byte nudged up or down a little
            if (!input.empty()) {
                input[position(input.size())] +=
                    static_cast<std::uint8_t>(below(17) - 8);
            }
            break;
        case 3: {  // an interesting word, maybe negated
            if (input.size() < 4) {
                input.resize(4);
            }
            std::uint32_t word =
                interesting_words[below(std::size(interesting_words))];
            if (random() % 4 == 0) {
                word = 0u - word;
            }
            const std::size_t at = position(input.size() - 3);
            for (int i = 0; i < 4; ++i) {
                input[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
            }
            break;
        }
        case 4:  // cut short
            input.resize(below(input.size() + 1));
            break;
        case 5: {  // random bytes appended
            const std::size_t extra = 1 + below(64);
            for (std::size_t i = 0; i < extra; ++i) {
                input.push_back(static_cast<std::uint8_t>(random()));
            }
            break;
        }
        case 6: {  // a run of the input copied over another place in it
            if (input.size() < 2) {
                break;
            }
            const std::size_t from = below(input.size());
            const std::size_t to = below(input.size());
            const std::size_t length =
                1 + below(input.size() - std::max(from, to));
            std::copy_n(input.begin() + from, length, input.begin() + to);
            break;
        }
        }
    }
    if (input.size() > max_length) {
        input.resize(max_length);
    }
    return input;
}

}  // namespace

int
main(int argc, char **argv)
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr,
                     "usage: %s CORPUS_DIRECTORY RANDOM_INPUTS MAX_LENGTH "
                     "[SEED]\n",
                     argv[0]);
        return 2;
    }
    const std::vector<Input> corpus = read_corpus(argv[1]);
    const long random_inputs = std::strtol(argv[2], nullptr, 10);
    const auto max_length =
        static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
    const std::uint64_t seed =
        argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
    if (corpus.empty()) {
        std::fprintf(stderr, "%s: no seed inputs in %s\n", argv[0], argv[1]);
        return 2;
    }

    const std::string program = argv[0];
    crash_path = program.substr(program.find_last_of("/\\") + 1) + "-crash-" +
                 std::to_string(seed);
    char directory[4096];
    crash_message =
        "the failing input is in " +
        std::string(getcwd(directory, sizeof directory) ? directory : ".") +
        "/" + crash_path + "\n";
    // Windows has no SIGBUS or SIGTRAP: its C runtime raises SIGSEGV for
    // an access violation and SIGILL for a trap instruction.
    const int fatal_signals[] = {
        SIGABRT, SIGFPE, SIGILL, SIGSEGV,
#if defined(SIGBUS)
        SIGBUS,
#endif
#if defined(SIGTRAP)
        SIGTRAP,
#endif
    };
    for (int signal_number : fatal_signals) {
        signal(signal_number, save_running_input);
    }

    for (const Input &input : corpus) {
        run(input);
    }
    std::mt19937_64 random(seed);
    for (long i = 0; i < random_inputs; ++i) {
        run(mutate(corpus[random() % corpus.size()], random, max_length));
    }
    std::printf("%zu seed inputs and %ld mutated inputs (seed %llu) passed\n",
                corpus.size(), random_inputs,
                static_cast<unsigned long long>(seed));
    return 0;
}
