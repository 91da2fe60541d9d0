#pragma once
#include <filesystem>
#include <functional>
#include <map>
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
    // Predict runs the steps for each group of rows on the pool; the first group reports them.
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
        Tensor keys, values;  // [B, Lc, H, d], keys rotated (rotary blocks) and normalized; empty for an inert attention
        std::int64_t batch = 0;
    };
    // Halves of a block that add nothing (zero output weights and biases).
    struct Inert {
        bool attention = false;
        bool mlp = false;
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
    void findInertBlocks();
    const Inert& inert(const std::string& prefix) const;
    void step(int n, bool observed) const;

    // Each step runs its tensor work on `pool`, or on the calling thread when it is null.
    Tensor linear(const Tensor& x, const std::string& prefix, Workers* pool) const;
    Tensor norm(const Tensor& x, const std::string& prefix, Workers* pool) const;
    KeysValues keysValues(const std::string& prefix, const Tensor& context, bool rotary, Workers* pool) const;
    Tensor attend(const std::string& prefix, const Tensor& x, const KeysValues& context, bool rotary, Workers* pool) const;
    Tensor attended(const std::string& prefix, const Tensor& x, const KeysValues& context, bool rotary, Workers* pool) const;
    Tensor cells(const Context& context, std::span<const float> values, std::int64_t rows, Workers* pool) const;
    Tensor embed(const std::string& prefix, std::span<const float> labels, Workers* pool) const;
    // The pass in two parts: the row embedding to [1, R, 512], then the in-context layers and
    // the head to [1, R, outputs]. With `fill` (fit, where it is `context` itself) both fill the
    // caches, and the second stops before the last layer; without, they read `context`.
    // `observed`: the steps are reported to the observer.
    Tensor embedRows(const Context& context, std::span<const float> values, std::span<const float> labels, Context* fill,
                     Workers* pool, bool observed) const;
    Tensor inContext(const Context& context, Tensor x, Context* fill, Workers* pool, bool observed) const;

    TensorMap w_;
    bool classification_;
    std::map<std::string, Inert> inert_;
    std::unique_ptr<Workers> pool_;
    Context context_;
    std::function<void(int)> observer_;
};

}  // namespace lorvane
