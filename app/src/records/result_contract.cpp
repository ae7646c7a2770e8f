#include "result_contract.h"

#include "contract_answer_reader.h"

ResultContract ResultContract::decodeAnswer(const QByteArray &body)
{
    return ContractAnswerReader::read(body);
}
