// Decodes a 20,000-row contract search answer into Contract records and prints the time as a
// ratio against a bare JSON parse of the same body, plus the memory the decoded list holds.
// Run: build/<dir>/app/benchmarks/contract_decode_bench [rows] [rounds]

#include "result_contract.h"

#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

QByteArray makeAnswer(int rows)
{
    static const char *const names[] = {"MARIA JOSE ANDRADE PEÑA", "CARLOS EDUARDO VILLACRÉS", "ANA LUCIA TORRES",
                                        "TRANSPORTES DEL PACIFICO S.A.", "JOSE LUIS MOREIRA ZAMBRANO"};
    static const char *const vehicles[] = {"CHEVROLET D-MAX 3.0 CD 4X4 CHASIS 9GDFA1234KB001122",
                                           "KIA SPORTAGE LX 2.0 CHASIS KNAPB81ABM7012345",
                                           "HINO DUTRO 300 CHASIS JHHZC0001L0012345"};
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (int i = 0; i < rows; ++i) {
        data.push_back({{"contractID", 100000 + i},
                        {"applicant", names[i % 5]},
                        {"customer", "FIDUCIARIA DEL LITORAL"},
                        {"customerid", "C-" + std::to_string(i % 37)},
                        {"vehicle", vehicles[i % 3]},
                        {"path", "2024/" + std::to_string(1 + i % 12) + "/C" + std::to_string(100000 + i) + ".pdf"}});
    }
    const nlohmann::ordered_json answer = {{"result", 1}, {"data", data}, {"message", "OK"}};
    const std::string text = answer.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

template<typename F>
double bestSeconds(int rounds, F &&run)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const QByteArray body = makeAnswer(rows);

    std::size_t sink = 0;
    const double parse = bestSeconds(rounds, [&] {
        const auto json = nlohmann::json::parse(body.cbegin(), body.cend(), nullptr, false);
        sink += json.size();
    });
    const double decode = bestSeconds(rounds, [&] {
        const auto decoded = ResultContract::decodeAnswer(body);
        sink += std::size_t(decoded.rows.size());
    });

    // Memory held by the decoded list alone, once the parse tree is gone.
    // The arenas' chunks and the blocks glibc maps on their own (the list's array lives there).
    const auto heapInUse = [] {
        malloc_trim(0);
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = heapInUse();
    ResultContract kept = ResultContract::decodeAnswer(body);
    const std::size_t held = heapInUse() - before;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("rows decoded           : %lld (complete: %s)\n", static_cast<long long>(kept.rows.size()),
                kept.complete ? "yes" : "no");
    std::printf("answer body            : %.2f MiB\n", double(body.size()) / (1024.0 * 1024.0));
    std::printf("bare JSON parse        : %.2f ms (best of %d)\n", parse * 1000.0, rounds);
    std::printf("parse + decode         : %.2f ms (best of %d)\n", decode * 1000.0, rounds);
    std::printf("ratio decode/parse     : %.2f (goal <= 1.5)\n", decode / parse);
    std::printf("decoded list holds     : %.2f MiB\n", double(held) / (1024.0 * 1024.0));
    std::printf("process peak RSS       : %.2f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return sink == 0 ? 1 : 0;
}
