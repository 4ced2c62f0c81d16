// Sub-scenes: a model file loaded into a scene under the node that owns it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/text.h"
#include "velm/scene/bases.h"
#include "velm/scene/scene.h"
#include "velm/script/interpreter.h"

namespace velm {

namespace {

std::string read_model_file(const std::filesystem::path& path, const std::string& resource) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileNotFoundError("Resource " + repr_str(resource) + " can not be read");
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  if (out.size() > kMaxScriptBytes)
    throw ValueError("Resource " + repr_str(resource) + " is too large for a model file");
  return out;
}

// Model files may load model files that load others; deeper than this a load is refused, so that
// no chain of files, however it is made, runs the stack out. A hook model loads none.
constexpr size_t kMaxLoadDepth = 16;

// "'a' loads 'b', which loads 'c'": the files of the chain from `first` on, as they were asked for.
std::string chain_text(const std::vector<ResourceFile>& chain, size_t first) {
  std::string out;
  for (size_t i = first; i < chain.size(); ++i) {
    if (i > first) out += i == first + 1 ? " loads " : ", which loads ";
    out += repr_str(chain[i].resource);
  }
  return out;
}

// Refuses the last file of the chain when a file before it is the same file (it would load itself
// for ever) or when the chain is deeper than kMaxLoadDepth.
void refuse_load_in_chain(const std::vector<ResourceFile>& chain) {
  const ResourceFile& last = chain.back();
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    if (chain[i].file == last.file)
      throw ValueError(chain_text(chain, i) + ": a model file can not load itself");
  if (chain.size() > kMaxLoadDepth)
    throw ValueError(chain_text(chain, 0) + ": model files can load one another at most " +
                     std::to_string(kMaxLoadDepth) + " deep");
}

// The file itself, whatever path or link names it.
std::filesystem::path file_itself(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path file = std::filesystem::canonical(path, error);
  return error ? path : file;
}

}  // namespace

void HasSubScene::load_subscene(const std::string& resource, const SubSceneCheck& check) {
  check_alive();
  Scene& host = scene();
  const std::filesystem::path path = host.get_resource_path(resource);
  std::vector<ResourceFile> chain = host.files_loading_;
  chain.push_back({resource, file_itself(path), {}});
  refuse_load_in_chain(chain);
  const std::string text = read_model_file(path, resource);

  // The file runs in a scene of its own, so the names in it mean its own nodes.
  auto own = std::make_shared<Scene>();
  own->set_resource_provider(host.resource_provider());
  own->set_g(host.g());
  own->files_loading_ = std::move(chain);
  try {
    run_script(text, Value(own));
  } catch (Error& e) {
    // Where in the file it failed; the line of the load that ran it follows.
    e.add_location(e.line ? "line " + std::to_string(*e.line) + " of " + repr_str(resource)
                          : "in " + repr_str(resource));
    e.line.reset();
    throw;
  }

  // Every new name must be free, apart from the names of the nodes that the new ones replace.
  const std::vector<NodePtr> previous = imported_nodes();
  const std::string prefix = name() + "/";
  for (const NodePtr& n : own->_nodes()) {
    const std::string new_name = prefix + n->name();
    host.check_name(new_name);
    if (host.node_exists(new_name)) {
      const NodePtr taken = host.node(new_name);
      if (std::find(previous.begin(), previous.end(), taken) == previous.end())
        host.assert_name_available(new_name);
    }
  }

  // The owner's own judgement of the file comes last, so that it sees a file that would load.
  if (check) check(own->_nodes());

  host._unmanage_and_delete(previous);
  imported_.clear();

  // Move the nodes over, keeping their order and the references between them.
  const NodePtr me = self();
  std::vector<NodePtr> moved = own->nodes_;
  own->nodes_.clear();
  own->by_name_.clear();
  own->children_.clear();
  ++own->membership_revision_;
  own->bump_structure();
  for (const NodePtr& n : moved) {
    n->scene_ = &host;
    n->name_ = prefix + n->name_;
    n->serial_ = ++host.last_serial_;
    host.nodes_.push_back(n);
    host.by_name_[n->name_] = n;
    host.link_child(*n);
    if (!n->manager()) n->set_manager(me);
    imported_.push_back(n);
  }
  ++host.membership_revision_;
  host.bump_structure();
  host.bump_geometry_revision();
}

}  // namespace velm
