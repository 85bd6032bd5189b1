// The sentences the page shows for every way a call can fail: the codes of the sync server's
// web API and of the host, HTTP errors, and a host that does not answer.

// Codes the sync server's module answers, and the host's own for calls no handler served.
const CODE_SENTENCES = new Map([
  [100, 'The sync server\'s web API failed while handling the request. Try again; if it keeps failing, restart the host.'],
  [101, 'The host handed the sync server an incomplete request. Try again; if it keeps failing, restart the host.'],
  [102, 'This host does not serve the sync server\'s web API. Check that its module is loaded.'],
  [103, 'This host\'s sync server web API lacks the method the page needs. Update the host or the module.'],
  [104, 'This host serves another version of the sync server\'s web API. Update the host or the module.'],
  [105, 'The access token was not accepted. Enter it again.'],
  [106, 'The host refused the request as coming from another site or address. Open the settings page at the address the host printed when it started.'],
  [114, 'The switch request lacked its on or off setting. Reload the page and try again.'],
  [120, 'The host refused the request as malformed. Reload the page and try again.'],
  [401, 'The switch request carried its on or off setting in the wrong form. Reload the page and try again.'],
  [600, 'The appliance could not switch the sync server.'],
  [601, 'The sync server\'s status cannot be read. The page tries again every few seconds.'],
  [602, 'The rsync daemon is not running. Start it, then switch the sync server on.'],
  [605, 'The volume of the network backup service (Ravlo) could not be looked up, so the sync server was not tied to a volume.'],
  [606, 'The network backup service (Ravlo) has no volume, so the sync server was not tied to one. Give that service a volume first.'],
  [607, 'The path of the network backup service\'s volume could not be read, so the sync server was not tied to a volume.'],
  [608, 'The sync server could not be registered on the network backup service\'s volume.'],
  [609, 'The sync server could not be removed from its volume in the service map.'],
]);

// A problem is what apiCall reports: { kind, code?, status? }.
export function sentenceFor(problem) {
  switch (problem.kind) {
    case 'code':
      return CODE_SENTENCES.get(problem.code) ??
             `The host answered with an error this page does not know (code ${problem.code}).`;
    case 'token-needed':
      return 'This host needs an access token.';
    case 'token-refused':
      return CODE_SENTENCES.get(105);
    case 'http':
      return `The host could not handle the request (HTTP ${problem.status}). Try again later.`;
    case 'unreadable':
      return 'The host\'s answer could not be understood. Check that this address is the appliance\'s.';
    case 'timeout':
      return 'The host did not answer in time. The page keeps trying.';
    case 'unreachable':
      return 'The host cannot be reached. Check that it is running; the page keeps trying.';
    default:
      return 'Something unexpected went wrong.';
  }
}
