// The "DX cluster" group of the online-services settings page: the kept
// nodes, the start-up switch and one light per node the core reports.
import { ParsedField } from '../kit';
import { SettingsGroup, StatusLine, SwitchSetting, useSettingsPage } from '../settings';
import { useStore } from '../store';
import { nodeLight, nodesFromText } from './spots';
import './cluster.css';

export function ClusterSettingsGroup() {
  const { doc, set } = useSettingsPage();
  const status = useStore((s) => s.clusterStatus);
  const nodes = Object.entries(status);
  return (
    <SettingsGroup
      title="DX cluster"
      note="Your callsign (Station) is sent as the login. Add nodes as host:port, one per line. The cluster screen connects them one at a time."
    >
      <ParsedField
        className="cl-hosts"
        label="Cluster nodes"
        setting="services.cluster_hosts"
        lines={4}
        value={doc.services.cluster_hosts}
        format={(hosts) => hosts.join('\n')}
        parse={nodesFromText}
        onChange={(hosts) => set('services', 'cluster_hosts', hosts)}
      />
      <SwitchSetting group="services" k="cluster_auto" label="Connect to these when the program opens" />
      {nodes.length === 0 ? (
        <StatusLine state="off" text="Not connected" />
      ) : (
        nodes.map(([k, v]) => <StatusLine key={k} state={nodeLight(v)} text={`${k}: ${v}`} />)
      )}
    </SettingsGroup>
  );
}
