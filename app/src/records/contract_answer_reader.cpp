#include "contract_answer_reader.h"

#include <utility>

namespace {

// The server writes "result" as the number 1 or as the text "1"; both mean success.
bool isOne(const nlohmann::json &result)
{
    if (result.is_number_integer())
        return result.get<std::int64_t>() == 1;
    if (result.is_string())
        return result.get_ref<const std::string &>() == "1";
    return false;
}

} // namespace

ResultContract ContractAnswerReader::read(const QByteArray &body)
{
    ContractAnswerReader reader;
    if (!Json::sax_parse(body.constBegin(), body.constEnd(), &reader))
        return {}; // not JSON: undecodable
    ResultContract decoded = reader.takeOutcome();
    decoded.rows.squeeze(); // the list grew row by row: its spare room goes
    return decoded;
}

ResultContract ContractAnswerReader::takeOutcome()
{
    ResultContract decoded;
    if (!m_answerIsObject)
        return decoded;
    if (!m_result || !isOne(*m_result)) {
        decoded.outcome = ResultContract::Outcome::NotAccepted;
        return decoded;
    }
    if (!m_dataIsArray)
        return decoded;
    return std::exchange(m_rows, {});
}

void ContractAnswerReader::beginValue(bool isArray)
{
    m_target = Target::Nothing;
    if (m_level == 2) {
        // An element of "data": rows are read up to the first one of the wrong shape.
        if (!m_rows.complete)
            return;
        m_target = Target::Row;
    } else if (m_key == "result") {
        m_target = Target::Result;
    } else if (m_key == "data") {
        // A later "data" replaces an earlier one, as in a tree of the whole answer.
        m_rows = {};
        m_dataIsArray = isArray;
        if (isArray) {
            m_rows.outcome = ResultContract::Outcome::Listed;
            m_rows.complete = true;
        }
        return;
    } else {
        return;
    }
    m_value = Json();
    m_builder.emplace(m_value, false);
}

void ContractAnswerReader::endValue()
{
    m_builder.reset();
    if (m_target == Target::Result) {
        m_result = std::move(m_value);
    } else if (m_target == Target::Row) {
        if (auto row = Contract::fromJson(m_value))
            m_rows.rows.append(std::move(*row));
        else
            m_rows.complete = false;
    }
    m_value = Json();
    m_target = Target::Nothing;
}

template<typename Value>
bool ContractAnswerReader::scalar(Value &&value)
{
    if (m_level == 0)
        return true; // an answer that is a lone value: not an object
    if (m_depth == 0)
        beginValue(false);
    if (m_builder) {
        if constexpr (std::is_same_v<std::decay_t<Value>, std::nullptr_t>)
            m_builder->null();
        else if constexpr (std::is_same_v<std::decay_t<Value>, bool>)
            m_builder->boolean(value);
        else if constexpr (std::is_same_v<std::decay_t<Value>, Json::number_integer_t>)
            m_builder->number_integer(value);
        else if constexpr (std::is_same_v<std::decay_t<Value>, Json::number_unsigned_t>)
            m_builder->number_unsigned(value);
        else if constexpr (std::is_same_v<std::decay_t<Value>, Json::number_float_t>)
            m_builder->number_float(value, {});
        else if constexpr (std::is_same_v<std::decay_t<Value>, Json::string_t>)
            m_builder->string(value);
        else
            m_builder->binary(value);
    }
    if (m_depth == 0)
        endValue();
    return true;
}

bool ContractAnswerReader::start_object(std::size_t size)
{
    if (m_level == 0 && m_depth == 0) {
        m_answerIsObject = true;
        m_level = 1;
        return true;
    }
    return open(false, size);
}

bool ContractAnswerReader::start_array(std::size_t size)
{
    if (m_level == 0 && m_depth == 0) {
        // The answer itself is an array: not an object. Its contents are only parsed.
        m_depth = 1;
        return true;
    }
    if (m_level == 1 && m_depth == 0 && m_key == "data") {
        beginValue(true);
        m_level = 2;
        return true;
    }
    return open(true, size);
}

bool ContractAnswerReader::open(bool isArray, std::size_t size)
{
    if (m_depth == 0)
        beginValue(isArray);
    ++m_depth;
    if (m_builder) {
        if (isArray)
            m_builder->start_array(size);
        else
            m_builder->start_object(size);
    }
    return true;
}

bool ContractAnswerReader::end_object()
{
    if (m_depth == 0) {
        m_level = 0; // the answer's object ends
        return true;
    }
    return close(true);
}

bool ContractAnswerReader::end_array()
{
    if (m_depth == 0) {
        m_level = 1; // the array of "data" ends
        return true;
    }
    return close(false);
}

bool ContractAnswerReader::close(bool isObject)
{
    if (m_builder) {
        if (isObject)
            m_builder->end_object();
        else
            m_builder->end_array();
    }
    if (--m_depth == 0 && m_level > 0)
        endValue();
    return true;
}

bool ContractAnswerReader::key(Json::string_t &name)
{
    if (m_depth == 0)
        m_key = name;
    else if (m_builder)
        m_builder->key(name);
    return true;
}
