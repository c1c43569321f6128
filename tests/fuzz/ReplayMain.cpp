// Replays a fuzz target's corpus without libFuzzer: every file named on the command line, and
// every file in every folder named there, goes once through LLVMFuzzerTestOneInput. A crash,
// sanitizer report or failed check of the target fails the test; so does an empty corpus.
#include "FuzzSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path (argv[i]);
        if (std::filesystem::is_directory (path))
        {
            for (const auto& entry : std::filesystem::directory_iterator (path))
                if (entry.is_regular_file())
                    inputs.push_back (entry.path());
        }
        else
        {
            inputs.push_back (path);
        }
    }
    std::sort (inputs.begin(), inputs.end());

    if (inputs.empty())
    {
        std::cerr << "usage: " << argv[0] << " CORPUS_FOLDER_OR_FILE...  (no inputs found)\n";
        return 1;
    }

    for (const auto& input : inputs)
    {
        std::ifstream stream (input, std::ios::binary);
        if (! stream)
        {
            std::cerr << "cannot read " << input << "\n";
            return 1;
        }
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
        std::cout << "replaying " << input.filename().string() << " (" << bytes.size() << " bytes)\n";
        LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    }
    std::cout << "replayed " << inputs.size() << " inputs\n";
    return 0;
}
