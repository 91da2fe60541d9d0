#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Ivrel/Safetensors.hpp"
#include "Ivrel/Tensor.hpp"

namespace lorvane {

class Workers;

// The tabular in-context transformer: a fixed network that reads labelled context rows once
// (fit) and predicts new rows by attending to what that left behind. One model per learner,
// used by one task at a time.
class Ivrel {
public:
    // Takes the checkpoint's tensors and checks that every tensor the computation reads is
    // present with a usable shape, else Failure("Incompatible checkpoint"). threads = 0 uses
    // the machine's hardware threads.
    Ivrel(TensorMap weights, bool classification, int threads = 0);
    ~Ivrel();
    Ivrel(Ivrel&&) noexcept;
    Ivrel& operator=(Ivrel&&) noexcept;

    // The installed checkpoint, "classifier.safetensors" or "regressor.safetensors", looked up
    // in $LORVANE_MODELS and then in the installed models folder; "Model unavailable" when
    // neither holds it.
    static Ivrel load(bool classification);
    static std::filesystem::path checkpointPath(bool classification);

    // values: rows x categorical.size() floats, row-major, NaN = missing; targets: class
    // positions (classifier) or standardized values (regressor). Throws Failure("Invalid
    // context") before touching any state, or Cancelled; a failed fit leaves the model empty.
    void fit(std::span<const float> values, std::span<const float> targets, const std::vector<bool>& categorical);

    // Raw head outputs, outputsPerRow() per row, row after row. Throws "Context unavailable",
    // "Nonfinite prediction" or Cancelled.
    std::vector<float> predict(std::span<const float> values) const;

    // Called with 0 ... 3 before each row-embedding stage and 4 ... 15 before each in-context
    // layer, just before the cancellation test there (tests use it to cancel at each point).
    void setStepObserver(std::function<void(int step)> observer) { observer_ = std::move(observer); }

    bool classification() const noexcept { return classification_; }
    int outputsPerRow() const noexcept { return classification_ ? 10 : 999; }
    bool fitted() const noexcept;

    // What fit leaves behind: per column the context mean, per column block the induced sets
    // [C, 128, 128], per in-context layer its input [1, Rc, 512].
    const std::vector<float>& means() const noexcept { return context_.means; }
    const std::vector<Tensor>& induced() const noexcept { return context_.induced; }
    const std::vector<Tensor>& history() const noexcept { return context_.history; }

private:
    struct KeysValues {
        Tensor keys, values;  // [B, Lc, H, d], keys rotated (rotary blocks) and normalized
    };
    // Everything fit learns from the context.
    struct Context {
        std::vector<bool> categories;
        std::vector<float> means;
        std::vector<Tensor> induced;
        std::vector<Tensor> history;
        // Keys and values of the induced sets (output blocks) and of the context at every
        // in-context layer, so predict does not recompute them.
        std::vector<KeysValues> inducedKeys;
        std::vector<KeysValues> historyKeys;
    };

    const Tensor& w(const std::string& name) const;
    const Tensor* optional(const std::string& name) const;
    void validate() const;
    void step(int n) const;

    Tensor linear(const Tensor& x, const std::string& prefix) const;
    Tensor norm(const Tensor& x, const std::string& prefix) const;
    KeysValues keysValues(const std::string& prefix, const Tensor& context, bool rotary) const;
    Tensor attend(const std::string& prefix, const Tensor& x, const KeysValues& context, bool rotary) const;
    Tensor cells(const Context& context, std::span<const float> values, std::int64_t rows) const;
    Tensor embed(const std::string& prefix, std::span<const float> labels) const;
    // The pass in two parts: the row embedding to [1, R, 512], then the in-context layers and
    // the head to [1, R, outputs]. With `fill` (fit, where it is `context` itself) both fill the
    // caches, and the second stops before the last layer; without, they read `context`.
    Tensor embedRows(const Context& context, std::span<const float> values, std::span<const float> labels, Context* fill) const;
    Tensor inContext(const Context& context, Tensor x, Context* fill) const;

    TensorMap w_;
    bool classification_;
    std::unique_ptr<Workers> pool_;
    Context context_;
    std::function<void(int)> observer_;
};

}  // namespace lorvane
