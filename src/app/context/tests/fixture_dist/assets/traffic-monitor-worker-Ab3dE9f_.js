self.onmessage = () => self.postMessage({ up: 0, down: 0 });
