// Model2D: where a solve of a rebuilt private scene starts. Every rebuild makes new nodes and
// places them by the schematic: the free shackles on the string's axis, the lower frame 1.1 times
// the string's length down. The balance of the last solve is kept by the items its nodes belong to,
// and a later solve of a rebuilt scene starts each item that is still there, unchanged in what its
// pose means, where that balance had it.
//
// Runs on the thread that solves the private scene (the edit window's worker): it reads and writes
// the private scene and reads the model's items, nothing of the 2D view.
#include <algorithm>
#include <utility>

#include "velm/scene/contact.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"
#include "velm_rigging/nodes/shackle.h"
#include "velm_rigging/strings/hang_line_model.h"

namespace velm_rigging {

struct Model2D::KeptBalance {
  // What the balance was found on: per private circle its place on its frame, its axis, radius and
  // round-bar flag, all in the private scene's axes. A host circle moved against the others or
  // changed changes it, and then nothing is started from this balance.
  std::vector<double> skeleton;
  velm::Vector3 lower_frame_position = velm::Vector3::Zero();
  struct Shackle {
    std::weak_ptr<Shackle2D> item;
    ShackleOrientation orientation;  // a flipped shackle's pose would hold it upside down
    velm::Vector3 position, rotation;
  };
  struct Contact {
    std::weak_ptr<Connection2D> connection;
    std::weak_ptr<Point> parent, child;  // the connection's points, parent first, when found
    double rotation_on_parent, swivel, child_rotation;
  };
  std::vector<Shackle> shackles;
  std::vector<Contact> contacts;
  // The slings and grommets: they have no degrees of freedom, but one that is still there makes
  // the string an edit of the one the lower frame's depth belongs to.
  std::vector<std::weak_ptr<Cable2D>> cables;
};

namespace {

using KeptBalance = Model2D::KeptBalance;

std::vector<double> skeleton_of(const Model2D& m) {
  std::vector<double> out;
  for (const auto* side : {&m.private_upper_circles, &m.private_lower_circles}) {
    for (const auto& circle : *side) {
      const auto point = std::dynamic_pointer_cast<velm::Point>(circle->parent());
      const velm::Vector3 place = point ? point->position() : velm::Vector3::Zero();
      const velm::Vector3 axis = circle->axis();
      out.insert(out.end(), place.data(), place.data() + 3);
      out.insert(out.end(), axis.data(), axis.data() + 3);
      out.push_back(circle->radius());
      out.push_back(circle->is_roundbar() ? 1.0 : 0.0);
    }
  }
  return out;
}

// Whether the cable has a rope loop in the current private scene.
bool live_node(const Cable2D& item) {
  const auto node = item.node.lock();
  return node && node->is_alive();
}

// The free node of a shackle in the current private scene, or null (not built, or placed by a
// contact and so without degrees of freedom of its own).
std::shared_ptr<Shackle> free_node(const Shackle2D& item) {
  auto node = item.node.lock();
  return node && node->is_alive() && !node->is_fully_fixed() ? node : nullptr;
}

// The geometric contacts of the current private scene with the connections they were made for. The
// filling makes one per contact connection, in that order; when the scene does not show that (the
// model changed since), none.
std::vector<std::pair<std::shared_ptr<Connection2D>, std::shared_ptr<velm::GeometricContact>>>
contacts_of(const Model2D& m) {
  std::vector<std::shared_ptr<velm::GeometricContact>> nodes;
  for (const auto& n : m._rigging_nodes)
    if (auto c = std::dynamic_pointer_cast<velm::GeometricContact>(n); c && c->is_alive())
      nodes.push_back(std::move(c));
  const auto connections = m.connections_that_become_geometric_contacts();
  if (nodes.size() != connections.size()) return {};
  std::vector<std::pair<std::shared_ptr<Connection2D>, std::shared_ptr<velm::GeometricContact>>>
      out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& c = connections[i];
    try {
      if (nodes[i]->parent_circle() != m._give_VELM_circle_node(c->points[0]) ||
          nodes[i]->child() != m._give_VELM_circle_node(c->points[1]))
        return {};
    } catch (const std::exception&) {
      return {};
    }
    out.emplace_back(c, nodes[i]);
  }
  return out;
}

std::shared_ptr<const KeptBalance> balance_of(const Model2D& m) {
  auto b = std::make_shared<KeptBalance>();
  b->skeleton = skeleton_of(m);
  b->lower_frame_position = m.lower_frame->position();
  for (const auto& sh : m.shackles)
    if (const auto node = free_node(*sh))
      b->shackles.push_back({sh, sh->orientation, node->position(), node->rotation()});
  for (const auto& cable : m.cables)
    if (live_node(*cable)) b->cables.push_back(cable);
  for (const auto& [connection, contact] : contacts_of(m))
    b->contacts.push_back({connection, connection->points[0], connection->points[1],
                           contact->rotation_on_parent(), contact->swivel(),
                           contact->child_rotation()});
  return b;
}

// The kept balance as a state of the current private scene: the entries of the items that are
// still there and unchanged in what their pose means, and the lower frame's depth when any item of
// that balance is still there. None when the skeleton changed or nothing fits.
std::shared_ptr<velm::SceneState> start_of(const Model2D& m, const KeptBalance& b) {
  if (b.skeleton != skeleton_of(m)) return nullptr;
  auto state = std::make_shared<velm::SceneState>();
  for (const auto& kept : b.shackles) {
    const auto item = kept.item.lock();
    if (!item || item->orientation != kept.orientation) continue;
    if (const auto node = free_node(*item))
      state->frames.push_back({node->name(), kept.position, kept.rotation});
  }
  const auto contacts = contacts_of(m);
  for (const auto& kept : b.contacts) {
    const auto connection = kept.connection.lock();
    const auto it = std::find_if(contacts.begin(), contacts.end(),
                                 [&](const auto& c) { return c.first == connection; });
    if (!connection || it == contacts.end() || connection->points[0] != kept.parent.lock() ||
        connection->points[1] != kept.child.lock())
      continue;
    state->contacts.push_back(
        {it->second->name(), kept.rotation_on_parent, kept.swivel, kept.child_rotation});
  }
  const bool same_string =
      !state->frames.empty() || !state->contacts.empty() ||
      std::any_of(b.cables.begin(), b.cables.end(), [](const std::weak_ptr<Cable2D>& kept) {
        const auto cable = kept.lock();
        return cable && live_node(*cable);
      });
  if (!same_string) return nullptr;
  state->frames.push_back(
      {m.lower_frame->name(), b.lower_frame_position, m.lower_frame->rotation()});
  return state;
}

}  // namespace

bool Model2D::solve_private_scene_from_kept_balance(const std::function<bool()>& solve,
                                                    const std::function<bool()>& stopped,
                                                    bool keep) {
  // The places of the rebuild, to go back to when the kept balance leads nowhere.
  std::shared_ptr<velm::SceneState> rebuilt;
  if (_kept_balance) {
    if (const auto start = start_of(*this, *_kept_balance)) {
      rebuilt = private_scene->state();
      private_scene->set_state(*start);
    }
  }
  bool solved = solve();
  if (!solved && rebuilt && !(stopped && stopped())) {
    private_scene->set_state(*rebuilt);
    solved = solve();
  }
  if (solved && keep) _kept_balance = balance_of(*this);
  return solved;
}

}  // namespace velm_rigging
