// Sub-scenes: a model file loaded into a scene under the node that owns it.
#include <fstream>
#include <sstream>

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

}  // namespace

void HasSubScene::load_subscene(const std::string& resource, const SubSceneCheck& check) {
  check_alive();
  Scene& host = scene();
  const std::string text = read_model_file(host.get_resource_path(resource), resource);

  // The file runs in a scene of its own, so the names in it mean its own nodes.
  auto own = std::make_shared<Scene>();
  own->set_resource_provider(host.resource_provider());
  own->set_g(host.g());
  run_script(text, Value(own));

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
