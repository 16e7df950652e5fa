#include "kvstore/KVPersistJSONReader.h"

#include <cstring>

namespace VEK {

namespace {

// What a missing member reads as. Never changed, so every reader can share it.
const rapidjson::Value& SharedNull()
{
    static const rapidjson::Value null;
    return null;
}

} // namespace

bool KVPersist_JSONReader::Load(std::string text)
{
    // Iterative: the parser keeps its own stack on the heap, so deep nesting costs memory in
    // proportion to the text, never call-stack depth.
    m_Document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    m_Stack.clear();
    m_Stack.push_back(&m_Document);
    return !m_Document.HasParseError();
}

const rapidjson::Value* KVPersist_JSONReader::Top() const
{
    return m_Stack.empty() ? &SharedNull() : m_Stack.back();
}

const rapidjson::Value* KVPersist_JSONReader::Pop()
{
    if (m_Stack.empty())
        return &SharedNull();
    const rapidjson::Value* value = m_Stack.back();
    m_Stack.pop_back();
    return value;
}

void KVPersist_JSONReader::Key(const char* name)
{
    const rapidjson::Value* object = Top();
    const rapidjson::Value* found = &SharedNull();
    if (object->IsObject()) {
        const size_t length = std::strlen(name);
        for (auto member = object->MemberBegin(); member != object->MemberEnd(); ++member) {
            const rapidjson::Value& memberName = member->name;
            if (memberName.IsString() && memberName.GetStringLength() == length &&
                std::memcmp(memberName.GetString(), name, length) == 0) {
                found = &member->value;
                break;
            }
        }
    }
    m_Stack.push_back(found);
}

void KVPersist_JSONReader::String(std::string& value)
{
    const rapidjson::Value* v = Pop();
    if (v->IsString())
        value.assign(v->GetString());  // up to the first NUL, as the text form of a record ends there
}

void KVPersist_JSONReader::Uint(uint32_t& value)
{
    const rapidjson::Value* v = Pop();
    if (v->IsUint64())
        value = static_cast<uint32_t>(v->GetUint64());
    else if (v->IsInt64())
        value = static_cast<uint32_t>(static_cast<uint64_t>(v->GetInt64()));
    else
        value = 0;  // null, missing, or not an integer
}

void KVPersist_JSONReader::Int(int32_t& value)
{
    const rapidjson::Value* v = Pop();
    if (v->IsInt64())
        value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->GetInt64())));
    else if (v->IsUint64())
        value = static_cast<int32_t>(static_cast<uint32_t>(v->GetUint64()));
    // Anything else leaves the target as it was.
}

uint32_t KVPersist_JSONReader::BeginArray(uint32_t)
{
    const rapidjson::Value* array = Top();
    if (!array->IsArray())
        return 0;
    const rapidjson::SizeType count = array->Size();
    // Last to first, so that the first element is read first.
    for (rapidjson::SizeType i = count; i > 0; --i)
        m_Stack.push_back(&(*array)[i - 1]);
    return static_cast<uint32_t>(count);
}

} // namespace VEK
