#pragma once
// Reads a contract search answer while it is parsed, for ResultContract::decodeAnswer.

#include "result_contract.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>
#include <string>

// A whole parse tree of a large answer takes several times the answer's size, and most of it is
// the rows. This reader takes the parser's events instead: each element of "data" is built alone,
// decoded into its Contract and let go; "result" is built whole; everything else is only parsed.
// The outcome is the one a tree of the whole answer gives: the same parser, nlohmann's own tree
// builder for every value that is kept, and a key given twice keeps its last value.
class ContractAnswerReader
{
public:
    using Json = nlohmann::json;

    // Parses `body` and decodes it (see ResultContract for the outcomes).
    static ResultContract read(const QByteArray &body);

    // The parser's events (nlohmann's SAX interface).
    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return scalar(value); }
    bool string(Json::string_t &value) { return scalar(value); }
    bool binary(Json::binary_t &value) { return scalar(value); }
    bool start_object(std::size_t size);
    bool end_object();
    bool start_array(std::size_t size);
    bool end_array();
    bool key(Json::string_t &name);
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    using TreeBuilder = nlohmann::detail::json_sax_dom_parser<Json>;
    // What the value being parsed is kept for.
    enum class Target { Nothing, Result, Row };

    template<typename Value>
    bool scalar(Value &&value);
    // A container opens or closes below the answer's own levels.
    bool open(bool isArray, std::size_t size);
    bool close(bool isObject);
    // Starts the value that begins with the next event, at the answer's top level or as an
    // element of "data".
    void beginValue(bool isArray);
    void endValue();

    // What the whole answer decoded to; the reader's rows are handed over.
    ResultContract takeOutcome();

    // The answer's own levels: 0 outside it, 1 inside its object, 2 inside the array of "data".
    int m_level = 0;
    bool m_answerIsObject = false;
    std::string m_key;            // last key at level 1
    std::optional<Json> m_result; // "result", once seen
    bool m_dataIsArray = false;   // the last "data" seen is an array
    ResultContract m_rows;        // decoded from the last "data"

    // The value being parsed below those levels.
    Target m_target = Target::Nothing;
    int m_depth = 0; // its containers still open; 0: no value under way
    Json m_value;
    std::optional<TreeBuilder> m_builder;
};
