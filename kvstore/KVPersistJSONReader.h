#pragma once
// Reads a record from JSON text through IKVPersist. Load parses the text once; the persist
// function then walks it. The text is outside input (records may come from a remote store):
// the parse is iterative, so no nesting depth can exhaust the call stack, and every value's
// kind is tested before it is read. A member that is missing, null or of another kind never
// fails: String and Int leave their target unchanged, Uint stores 0, an array counts 0
// elements, and Key on anything but an object finds nothing.
#include "kvstore/KVPersist.h"
#include "kvstore/RapidJson.h"

#include <string>
#include <vector>

namespace VEK {

class KVPersist_JSONReader final : public IKVPersist {
public:
    KVPersist_JSONReader() = default;
    KVPersist_JSONReader(const KVPersist_JSONReader&) = delete;
    KVPersist_JSONReader& operator=(const KVPersist_JSONReader&) = delete;

    // True when text is exactly one JSON document (white space around it allowed). The text
    // ends at its first NUL. Whatever the outcome the walk starts at the document's root.
    bool Load(std::string text);

    bool IsReader() override { return true; }
    void String(std::string& value) override;
    void Uint(uint32_t& value) override;
    void Int(int32_t& value) override;
    void BeginObject() override {}
    void Key(const char* name) override;
    void EndObject() override { Pop(); }
    uint32_t BeginArray(uint32_t count) override;
    void EndArray() override { Pop(); }

private:
    // The value the next operation consumes; null when the stack is empty, so a persist
    // function that does not balance its calls still reads only nulls.
    const rapidjson::Value* Pop();
    const rapidjson::Value* Top() const;

    std::vector<const rapidjson::Value*> m_Stack;
    rapidjson::Document m_Document;
};

} // namespace VEK
