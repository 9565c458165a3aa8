// A store between the service and a real one: every write call (one
// transaction of the store) is counted, and writes can be made to fail as
// on a read-only store or a full disk.
#pragma once

#include "platform/registry.h"

#include <atomic>
#include <memory>

namespace tavrix::test {

struct StoreWatch {
    std::atomic<int> writes{0};
    std::atomic<bool> failing{false};

    // Counts the attempt before checking the flag, so a refused write still adds to writes;
    // returns false only while failing is set.
    bool allow()
    {
        ++writes;
        return !failing;
    }
};

class WatchedKey final : public platform::RegistryKey {
public:
    WatchedKey(std::unique_ptr<platform::RegistryKey> inner, StoreWatch& watch)
        : inner_(std::move(inner)), watch_(watch) {}
    // Reads pass straight through: they are never counted and still succeed while failing is set.
    const std::string& path() const override { return inner_->path(); }
    platform::ReadResult<std::string> readText(std::string_view name) override { return inner_->readText(name); }
    platform::ReadResult<std::uint32_t> readDword(std::string_view name) override { return inner_->readDword(name); }
    std::optional<platform::ValueInfo> readValue(std::string_view name) override { return inner_->readValue(name); }
    bool writeText(std::string_view name, std::string_view value) override
    {
        // Short-circuits: a refused write never reaches the inner key, so the store is left
        // unchanged and false is returned.
        return watch_.allow() && inner_->writeText(name, value);
    }
    bool writeDword(std::string_view name, std::uint32_t value) override
    {
        return watch_.allow() && inner_->writeDword(name, value);
    }
    bool deleteValue(std::string_view name) override { return watch_.allow() && inner_->deleteValue(name); }
    // Several values in one call count as a single write, one transaction of the store.
    bool writeTexts(std::span<const std::pair<std::string, std::string>> values) override
    {
        return watch_.allow() && inner_->writeTexts(values);
    }
    std::optional<std::vector<platform::ValueInfo>> values() override { return inner_->values(); }
    std::optional<std::vector<std::string>> subKeyNames() override { return inner_->subKeyNames(); }

private:
    std::unique_ptr<platform::RegistryKey> inner_;
    // Held by reference, so the StoreWatch must outlive every key handed out.
    StoreWatch& watch_;
};

class WatchedRegistry final : public platform::Registry {
public:
    WatchedRegistry(platform::Registry& inner, StoreWatch& watch) : inner_(inner), watch_(watch) {}
    std::unique_ptr<platform::RegistryKey> openKey(std::string_view path, Open mode) override
    {
        // Only creating a key that does not exist yet costs a write and can be refused; opening an
        // existing key, even in Create mode, is free.
        if (mode == Open::Create && !inner_.keyExists(path) && !watch_.allow())
            return nullptr;
        auto key = inner_.openKey(path, mode);
        // Every key is wrapped, so writes through it are counted against the same watch.
        return key ? std::make_unique<WatchedKey>(std::move(key), watch_) : nullptr;
    }
    bool keyExists(std::string_view path) override { return inner_.keyExists(path); }
    bool deleteKey(std::string_view path) override { return watch_.allow() && inner_.deleteKey(path); }

private:
    platform::Registry& inner_;
    StoreWatch& watch_;
};

} // namespace tavrix::test
