#pragma once
// Writes a record as pretty-printed JSON through IKVPersist: each member and element on its own
// line indented by four spaces per level, "name": value, "{}" and "[]" when empty, single line
// feeds, no line end after the last bracket. Strings are written up to their first NUL.
#include "kvstore/KVPersist.h"
#include "kvstore/RapidJson.h"

#include <string>

namespace VEK {

class KVPersist_JSONWriter final : public IKVPersist {
public:
    KVPersist_JSONWriter() : m_Writer(m_Buffer) {}
    KVPersist_JSONWriter(const KVPersist_JSONWriter&) = delete;
    KVPersist_JSONWriter& operator=(const KVPersist_JSONWriter&) = delete;

    // The text written so far.
    std::string GetText() const;

    bool IsReader() override { return false; }
    void String(std::string& value) override;
    void Uint(uint32_t& value) override { m_Writer.Uint(value); }
    void Int(int32_t& value) override { m_Writer.Int(value); }
    void BeginObject() override { m_Writer.StartObject(); }
    void Key(const char* name) override { m_Writer.Key(name); }
    void EndObject() override { m_Writer.EndObject(); }
    uint32_t BeginArray(uint32_t count) override
    {
        m_Writer.StartArray();
        return count;
    }
    void EndArray() override { m_Writer.EndArray(); }

private:
    rapidjson::StringBuffer m_Buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> m_Writer;
};

} // namespace VEK
