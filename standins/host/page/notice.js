// The operator's notice (how clients reach this server, say): a plain text the host serves at
// /notice.txt when it was given one, and answers 404 for when it was not.

const NOTICE_PATH = '/notice.txt';

// The notice's text, or null when the host has none or cannot be reached; the status read says
// why the host is not reached, so the notice says nothing of it.
export async function readNotice() {
  try {
    // Like the page's own files, the notice needs no token, and the browser revalidates it.
    const response = await fetch(NOTICE_PATH, { credentials: 'omit' });
    if (!response.ok) return null;
    const text = await response.text();
    return text.trim() === '' ? null : text;
  } catch {
    return null;
  }
}
